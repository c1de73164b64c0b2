<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="ru">
<context>
    <name>MessagePreview</name>
    <message numerus="yes">
        <source>Длина: %n знаков</source>
        <translation>
            <numerusform>Длина: %n знак</numerusform>
            <numerusform>Длина: %n знака</numerusform>
            <numerusform>Длина: %n знаков</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Не уйдут %n знаков: %1</source>
        <translation>
            <numerusform>Не уйдёт %n знак: %1</numerusform>
            <numerusform>Не уйдут %n знака: %1</numerusform>
            <numerusform>Не уйдут %n знаков: %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>textrel::ui::OutboxWindow</name>
    <message numerus="yes">
        <source>осталось %n знаков</source>
        <translation>
            <numerusform>остался %n знак</numerusform>
            <numerusform>осталось %n знака</numerusform>
            <numerusform>осталось %n знаков</numerusform>
        </translation>
    </message>
</context>
</TS>
