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
<context>
    <name>TForm1</name>
    <message>
        <source>Ctrl+Enter отправляет сообщение</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>До 120 символов, перевод строки считается за два; счётчик в строке состояния показывает, сколько набрано. %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Использовать Proxy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Оператор</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Шесть цифр номера, номер целиком или имя контакта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Шесть цифр номера после кода оператора, номер целиком или имя контакта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Файл</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Прокси..</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>История</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контакты…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Выход</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>О Программе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Код оператора %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Номер абонента %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отправить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отправить сообщение абоненту %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Текст сообщения %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контакт: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Этот номер не отправить со вкладки %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кому: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ссылка sms: не принята, ничего не заполнено</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Из текста ссылки убраны управляющие символы</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Код</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Кол-во сим.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>Параметры PROXY</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Адрес сервера прокси</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Порт прокси</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя пользователя прокси</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Пароль прокси</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Да</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>IP и Порт не должны быть пусты</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ошибка записи, Данные не сохранены</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TForm3</name>
    <message>
        <source>Программа Textrel распространяется
свободно и бесплатно: её можно копировать
и передавать другим без изменений.

Программа предоставляется «как есть»,
без каких-либо гарантий. Вы пользуетесь
ею на свой страх и риск; автор не отвечает
за ущерб от её использования.

Сообщения доставляют сами операторы.

                   С уважением, Quillowind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>О Программе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>О нем родимом, Об Авторе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Автор: Quillowind</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Уведомление о программе</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Не пиши сюда!!!!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TForm4</name>
    <message>
        <source>История переписок</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Абоненты...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Список абонентов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Префикс и номер каждого абонента из истории; выбор показывает его сообщения</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сообщения:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Сообщения абонента</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Дата, время и текст каждого сообщения выбранному абоненту</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>История заполнена на:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>textrel::ui::ContactDialog</name>
    <message>
        <source>Имя</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Номер</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Как +996 543 123456, 0543 123456 или +996 555 123456</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Оператор номера</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Имя:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Номер:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>textrel::ui::ContactsWindow</name>
    <message>
        <source>Добавлено: %1, объединено: %2, без изменений: %3, пропущено: %4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>карточка %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>карточка %1 (%2): %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>карточка %1 (%2), строка %3 «%4» не прочитана, сохранена как есть: %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>карточка %1 (%2), строка %3 «%4» пропущена: %5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>…и ещё %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>на этот номер отправить нельзя</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>нельзя отправить: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контакты</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя или цифры номера</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Поиск контакта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Оставляет контакты, в имени которых есть слово, начинающееся так, или номер с этими цифрами. Стрелка вниз переходит к списку, Enter выбирает первый контакт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter или двойной щелчок заполняет номер на вкладке оператора</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Имя</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Номер</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Оператор</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>нельзя отправить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Добавить…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Новый контакт: имя и номер</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Изменить…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Изменить имя и номер выбранного контакта</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Удалить</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить выбранный контакт; также клавиша Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>И&amp;мпорт…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Добавить контакты из файла vCard</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Закрыть окно контактов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Импорт контактов</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vCard (*.vcf *.vcard);;Все файлы (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контакты не прочитаны</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Показано %1 из %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>На номер контакта «%1» отправить нельзя</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контакты не сохранены</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Новый контакт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Изменить контакт</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контакт не изменён</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>его изменила другая программа; список прочитан заново</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Удалить контакт «%1»?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Контакты не импортированы</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Импорт контактов закончен</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
