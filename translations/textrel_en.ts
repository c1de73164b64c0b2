<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>MessagePreview</name>
    <message>
        <source>перевод строки</source>
        <translation>line break</translation>
    </message>
    <message>
        <source>неразрывный пробел</source>
        <translation>no-break space</translation>
    </message>
    <message>
        <source>табуляция</source>
        <translation>tab</translation>
    </message>
    <message>
        <source>Получатель увидит:</source>
        <translation>The recipient will see:</translation>
    </message>
    <message>
        <source>(пусто)</source>
        <translation>(empty)</translation>
    </message>
    <message>
        <source>Сообщение будет отправлено пустым.</source>
        <translation>The message will be sent empty.</translation>
    </message>
    <message numerus="yes">
        <source>Длина: %n знаков</source>
        <translation>
            <numerusform>Length: %n character</numerusform>
            <numerusform>Length: %n characters</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Не уйдут %n знаков: %1</source>
        <translation>
            <numerusform>%n character will not go: %1</numerusform>
            <numerusform>%n characters will not go: %1</numerusform>
        </translation>
    </message>
</context>
</TS>
