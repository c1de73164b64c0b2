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
        <translation>Ctrl+Enter sends the message</translation>
    </message>
    <message>
        <source>До 120 символов, перевод строки считается за два; счётчик в строке состояния показывает, сколько набрано. %1</source>
        <translation>Up to 120 characters, a line break counting as two; the counter in the status bar shows how many are typed. %1</translation>
    </message>
    <message>
        <source>Использовать Proxy</source>
        <translation>Use Proxy</translation>
    </message>
    <message>
        <source>Оператор</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>Шесть цифр номера, номер целиком или имя контакта</source>
        <translation>Six digits of the number, the whole number or a contact&apos;s name</translation>
    </message>
    <message>
        <source>Шесть цифр номера после кода оператора, номер целиком или имя контакта</source>
        <translation>Six digits of the number after the operator code, the whole number or a contact&apos;s name</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Прокси..</source>
        <translation>Proxy..</translation>
    </message>
    <message>
        <source>История</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Контакты…</source>
        <translation>Contacts…</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>О Программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Код оператора %1</source>
        <translation>%1 operator code</translation>
    </message>
    <message>
        <source>Номер абонента %1</source>
        <translation>%1 subscriber&apos;s number</translation>
    </message>
    <message>
        <source>Отправить</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Отправить сообщение абоненту %1</source>
        <translation>Send the message to the %1 subscriber</translation>
    </message>
    <message>
        <source>Текст сообщения %1</source>
        <translation>%1 message text</translation>
    </message>
    <message>
        <source>Контакт: %1</source>
        <translation>Contact: %1</translation>
    </message>
    <message>
        <source>Этот номер не отправить со вкладки %1</source>
        <translation>This number cannot be sent to from the %1 tab</translation>
    </message>
    <message>
        <source>Кому: %1</source>
        <translation>To: %1</translation>
    </message>
    <message>
        <source>Ссылка sms: не принята, ничего не заполнено</source>
        <translation>The sms: link is not taken, nothing is filled in</translation>
    </message>
    <message>
        <source>Из текста ссылки убраны управляющие символы</source>
        <translation>Control characters were taken out of the link&apos;s text</translation>
    </message>
    <message>
        <source>Код</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Кол-во сим.</source>
        <translation>Chars</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>Параметры PROXY</source>
        <translation>PROXY settings</translation>
    </message>
    <message>
        <source>Адрес сервера прокси</source>
        <translation>Proxy server address</translation>
    </message>
    <message>
        <source>Порт прокси</source>
        <translation>Proxy port</translation>
    </message>
    <message>
        <source>Имя пользователя прокси</source>
        <translation>Proxy user name</translation>
    </message>
    <message>
        <source>Пароль прокси</source>
        <translation>Proxy password</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>IP и Порт не должны быть пусты</source>
        <translation>IP and Port must not be empty</translation>
    </message>
    <message>
        <source>Ошибка записи, Данные не сохранены</source>
        <translation>Write error, the data is not saved</translation>
    </message>
    <message>
        <source>Пароль хранится в связке ключей</source>
        <translation>The password is kept in the keyring</translation>
    </message>
    <message>
        <source>Пароль в связке ключей, но она заперта</source>
        <translation>The password is in the keyring, but it is locked</translation>
    </message>
    <message>
        <source>Пароль хранится в файле proxy.ini</source>
        <translation>The password is kept in the file proxy.ini</translation>
    </message>
    <message>
        <source>Пароль прокси сохранён в файле proxy.ini, а не в связке ключей</source>
        <translation>The proxy password is saved in the file proxy.ini, not in the keyring</translation>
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
        <translation>Textrel is distributed freely and
free of charge: it may be copied and
passed on to others unchanged.

The program is provided &quot;as is&quot;,
without any warranty. You use it at
your own risk; the author is not liable
for damage from its use.

The operators deliver the messages.

                   Sincerely, Quillowind</translation>
    </message>
    <message>
        <source>О Программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>О нем родимом, Об Авторе</source>
        <translation>About It, About the Author</translation>
    </message>
    <message>
        <source>Автор: Quillowind</source>
        <translation>Author: Quillowind</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Уведомление о программе</source>
        <translation>Notice about the program</translation>
    </message>
    <message>
        <source>Не пиши сюда!!!!</source>
        <translation>Don&apos;t write here!!!!</translation>
    </message>
</context>
<context>
    <name>TForm4</name>
    <message>
        <source>История переписок</source>
        <translation>Message history</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Абоненты...</source>
        <translation>Subscribers...</translation>
    </message>
    <message>
        <source>Список абонентов</source>
        <translation>List of subscribers</translation>
    </message>
    <message>
        <source>Префикс и номер каждого абонента из истории; выбор показывает его сообщения</source>
        <translation>The prefix and number of each subscriber of the history; choosing one shows their messages</translation>
    </message>
    <message>
        <source>Сообщения:</source>
        <translation>Messages:</translation>
    </message>
    <message>
        <source>Сообщения абонента</source>
        <translation>The subscriber&apos;s messages</translation>
    </message>
    <message>
        <source>Дата, время и текст каждого сообщения выбранному абоненту</source>
        <translation>The date, time and text of each message to the chosen subscriber</translation>
    </message>
    <message>
        <source>История заполнена на:</source>
        <translation>History filled to:</translation>
    </message>
</context>
<context>
    <name>textrel::ui::ContactDialog</name>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Как +996 543 123456, 0543 123456 или +996 555 123456</source>
        <translation>Such as +996 543 123456, 0543 123456 or +996 555 123456</translation>
    </message>
    <message>
        <source>Оператор номера</source>
        <translation>The number&apos;s operator</translation>
    </message>
    <message>
        <source>&amp;Имя:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>&amp;Номер:</source>
        <translation>N&amp;umber:</translation>
    </message>
    <message>
        <source>Контакт не сохранён</source>
        <translation>Contact not saved</translation>
    </message>
</context>
<context>
    <name>textrel::ui::ContactsWindow</name>
    <message>
        <source>Добавлено: %1, объединено: %2, без изменений: %3, пропущено: %4</source>
        <translation>Added: %1, merged: %2, unchanged: %3, skipped: %4</translation>
    </message>
    <message>
        <source>карточка %1: %2</source>
        <translation>card %1: %2</translation>
    </message>
    <message>
        <source>карточка %1 (%2): %3</source>
        <translation>card %1 (%2): %3</translation>
    </message>
    <message>
        <source>карточка %1 (%2), строка %3 «%4» не прочитана, сохранена как есть: %5</source>
        <translation>card %1 (%2), line %3 “%4” not read, kept as it is: %5</translation>
    </message>
    <message>
        <source>карточка %1 (%2), строка %3 «%4» пропущена: %5</source>
        <translation>card %1 (%2), line %3 “%4” skipped: %5</translation>
    </message>
    <message>
        <source>…и ещё %1</source>
        <translation>…and %1 more</translation>
    </message>
    <message>
        <source>на этот номер отправить нельзя</source>
        <translation>this number cannot be sent to</translation>
    </message>
    <message>
        <source>нельзя отправить: %1</source>
        <translation>cannot be sent to: %1</translation>
    </message>
    <message>
        <source>Контакты</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Имя или цифры номера</source>
        <translation>Name or digits of the number</translation>
    </message>
    <message>
        <source>Поиск контакта</source>
        <translation>Find a contact</translation>
    </message>
    <message>
        <source>Оставляет контакты, в имени которых есть слово, начинающееся так, или номер с этими цифрами. Стрелка вниз переходит к списку, Enter выбирает первый контакт</source>
        <translation>Keeps the contacts with a word in the name that begins so, or a number with these digits. The down arrow goes to the list, Enter chooses the first contact</translation>
    </message>
    <message>
        <source>Enter или двойной щелчок заполняет номер на вкладке оператора</source>
        <translation>Enter or a double click fills in the number on the operator&apos;s tab</translation>
    </message>
    <message>
        <source>Имя</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Номер</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Оператор</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>нельзя отправить</source>
        <translation>cannot send</translation>
    </message>
    <message>
        <source>&amp;Добавить…</source>
        <translation>&amp;Add…</translation>
    </message>
    <message>
        <source>Новый контакт: имя и номер</source>
        <translation>A new contact: name and number</translation>
    </message>
    <message>
        <source>&amp;Изменить…</source>
        <translation>&amp;Edit…</translation>
    </message>
    <message>
        <source>Изменить имя и номер выбранного контакта</source>
        <translation>Change the name and number of the chosen contact</translation>
    </message>
    <message>
        <source>&amp;Удалить</source>
        <translation>&amp;Remove</translation>
    </message>
    <message>
        <source>Удалить выбранный контакт; также клавиша Delete</source>
        <translation>Remove the chosen contact; also the Delete key</translation>
    </message>
    <message>
        <source>И&amp;мпорт…</source>
        <translation>&amp;Import…</translation>
    </message>
    <message>
        <source>Добавить контакты из файла vCard</source>
        <translation>Add contacts from a vCard file</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Закрыть окно контактов</source>
        <translation>Close the contacts window</translation>
    </message>
    <message>
        <source>Импорт контактов</source>
        <translation>Import contacts</translation>
    </message>
    <message>
        <source>vCard (*.vcf *.vcard);;Все файлы (*)</source>
        <translation>vCard (*.vcf *.vcard);;All files (*)</translation>
    </message>
    <message>
        <source>Контакты не прочитаны</source>
        <translation>Contacts not read</translation>
    </message>
    <message>
        <source>Показано %1 из %2</source>
        <translation>Shown %1 of %2</translation>
    </message>
    <message>
        <source>На номер контакта «%1» отправить нельзя</source>
        <translation>The number of the contact “%1” cannot be sent to</translation>
    </message>
    <message>
        <source>Контакты не сохранены</source>
        <translation>Contacts not saved</translation>
    </message>
    <message>
        <source>Новый контакт</source>
        <translation>New contact</translation>
    </message>
    <message>
        <source>Изменить контакт</source>
        <translation>Edit contact</translation>
    </message>
    <message>
        <source>Контакт не изменён</source>
        <translation>Contact not changed</translation>
    </message>
    <message>
        <source>его изменила другая программа; список прочитан заново</source>
        <translation>another program changed it; the list is read again</translation>
    </message>
    <message>
        <source>Удалить контакт «%1»?</source>
        <translation>Remove the contact “%1”?</translation>
    </message>
    <message>
        <source>Контакты не импортированы</source>
        <translation>Contacts not imported</translation>
    </message>
    <message>
        <source>Импорт контактов закончен</source>
        <translation>Contacts import finished</translation>
    </message>
    <message>
        <source>«%1»</source>
        <translation>“%1”</translation>
    </message>
    <message>
        <source>этот номер есть и у контакта %1; сохранены все</source>
        <translation>the contact %1 has this number too; all are kept</translation>
    </message>
    <message>
        <source>этот номер есть и у контактов %1; сохранены все</source>
        <translation>the contacts %1 have this number too; all are kept</translation>
    </message>
    <message>
        <source>Контакт не добавлен</source>
        <translation>Contact not added</translation>
    </message>
    <message>
        <source>контакт «%1» с этим номером уже есть</source>
        <translation>the contact “%1” with this number is already there</translation>
    </message>
    <message>
        <source>Контакт добавлен к контакту «%1»</source>
        <translation>The contact was added to the contact “%1”</translation>
    </message>
    <message>
        <source>Контакт «%1» добавлен</source>
        <translation>Contact “%1” added</translation>
    </message>
    <message>
        <source>Контакт объединён с контактом «%1»</source>
        <translation>The contact was merged with the contact “%1”</translation>
    </message>
    <message>
        <source>у них теперь одно имя и те же номера</source>
        <translation>they now have one name and the same numbers</translation>
    </message>
    <message>
        <source>Контакт «%1» сохранён</source>
        <translation>Contact “%1” saved</translation>
    </message>
    <message>
        <source>Контакт не удалён</source>
        <translation>Contact not removed</translation>
    </message>
    <message>
        <source>его изменила или удалила другая программа; список прочитан заново</source>
        <translation>another program changed or removed it; the list is read again</translation>
    </message>
</context>
</TS>
