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
    <message>
        <source>Рассылка…</source>
        <translation>Outbox…</translation>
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
    <name>textrel::ui::ContactsModel</name>
    <message>
        <source>на этот номер отправить нельзя</source>
        <translation>this number cannot be sent to</translation>
    </message>
    <message>
        <source>нельзя отправить: %1</source>
        <translation>cannot be sent to: %1</translation>
    </message>
    <message>
        <source>нельзя отправить</source>
        <translation>cannot send</translation>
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
    <message>
        <source>Контакты читаются…</source>
        <translation>Reading the contacts…</translation>
    </message>
</context>
<context>
    <name>textrel::ui::OutboxWindow</name>
    <message>
        <source>Рассылка</source>
        <translation>Outbox</translation>
    </message>
    <message>
        <source>Получатели</source>
        <translation>Recipients</translation>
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
        <source>Оставляет контакты, в имени которых есть слово, начинающееся так, или номер с этими цифрами</source>
        <translation>Keeps the contacts with a word in the name that begins so, or a number with these digits</translation>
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
        <source>Контакты адресной книги</source>
        <translation>Contacts of the address book</translation>
    </message>
    <message>
        <source>Выберите одного или нескольких; Enter или двойной щелчок добавляет их к получателям</source>
        <translation>Choose one or several; Enter or a double click adds them to the recipients</translation>
    </message>
    <message>
        <source>Добавить &amp;выбранных</source>
        <translation>Add c&amp;hosen</translation>
    </message>
    <message>
        <source>Добавить выбранные контакты к получателям</source>
        <translation>Add the chosen contacts to the recipients</translation>
    </message>
    <message>
        <source>Группа контактов</source>
        <translation>Contact group</translation>
    </message>
    <message>
        <source>Группы адресной книги (CATEGORIES)</source>
        <translation>Groups of the address book (CATEGORIES)</translation>
    </message>
    <message>
        <source>Добавить &amp;группу</source>
        <translation>Add g&amp;roup</translation>
    </message>
    <message>
        <source>Добавить к получателям всех контактов группы</source>
        <translation>Add all the contacts of the group to the recipients</translation>
    </message>
    <message>
        <source>+996 543 123456</source>
        <translation>+996 543 123456</translation>
    </message>
    <message>
        <source>Номер получателя</source>
        <translation>Recipient&apos;s number</translation>
    </message>
    <message>
        <source>Номер целиком в любой записи: +996 543 123456, 0543 123456; Enter добавляет его</source>
        <translation>The whole number, written either way: +996 543 123456, 0543 123456; Enter adds it</translation>
    </message>
    <message>
        <source>Добавить &amp;номер</source>
        <translation>Add &amp;number</translation>
    </message>
    <message>
        <source>Добавить набранный номер к получателям</source>
        <translation>Add the typed number to the recipients</translation>
    </message>
    <message>
        <source>Получатель</source>
        <translation>Recipient</translation>
    </message>
    <message>
        <source>Получатели рассылки</source>
        <translation>Recipients of the message</translation>
    </message>
    <message>
        <source>Delete убирает выбранных</source>
        <translation>Delete removes the chosen ones</translation>
    </message>
    <message>
        <source>&amp;Убрать</source>
        <translation>Re&amp;move</translation>
    </message>
    <message>
        <source>Убрать выбранных из получателей</source>
        <translation>Remove the chosen ones from the recipients</translation>
    </message>
    <message>
        <source>Кто не добавлен и почему</source>
        <translation>Who is not added and why</translation>
    </message>
    <message>
        <source>Гру&amp;ппа:</source>
        <translation>&amp;Group:</translation>
    </message>
    <message>
        <source>Н&amp;омер:</source>
        <translation>N&amp;umber:</translation>
    </message>
    <message>
        <source>&amp;Контакты:</source>
        <translation>&amp;Contacts:</translation>
    </message>
    <message>
        <source>Кому &amp;отправить:</source>
        <translation>Send &amp;to:</translation>
    </message>
    <message>
        <source>Сообщение</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Текст рассылки</source>
        <translation>Message text</translation>
    </message>
    <message>
        <source>До пяти частей по 120 символов; длинное сообщение делится по словам, каждая часть нумеруется</source>
        <translation>Up to five parts of 120 characters; a long message is divided by words, each part numbered</translation>
    </message>
    <message>
        <source>Число SMS и сколько знаков осталось</source>
        <translation>Number of SMS and characters left</translation>
    </message>
    <message>
        <source>Части, как их получит шлюз</source>
        <translation>Parts as the gateway will receive them</translation>
    </message>
    <message>
        <source>Каждая часть после транслитерации: то, что увидит получатель</source>
        <translation>Each part after transliteration: what the recipient will see</translation>
    </message>
    <message>
        <source>&amp;Текст:</source>
        <translation>Te&amp;xt:</translation>
    </message>
    <message>
        <source>Ч&amp;асти, как их получит шлюз:</source>
        <translation>&amp;Parts as the gateway will receive them:</translation>
    </message>
    <message>
        <source>Отправка</source>
        <translation>Sending</translation>
    </message>
    <message>
        <source>&amp;Отправить</source>
        <translation>&amp;Send</translation>
    </message>
    <message>
        <source>Поставить сообщение в очередь для всех получателей и начать отправку</source>
        <translation>Put the message in the outbox for all the recipients and start sending</translation>
    </message>
    <message>
        <source>&amp;Пауза</source>
        <translation>P&amp;ause</translation>
    </message>
    <message>
        <source>Остановить отправку после части, что уходит сейчас</source>
        <translation>Stop sending after the part that is going now</translation>
    </message>
    <message>
        <source>Продол&amp;жить</source>
        <translation>R&amp;esume</translation>
    </message>
    <message>
        <source>Отправлять дальше то, что ждёт в очереди</source>
        <translation>Go on sending what waits in the outbox</translation>
    </message>
    <message>
        <source>Отменить &amp;оставшиеся</source>
        <translation>Cance&amp;l the rest</translation>
    </message>
    <message>
        <source>Убрать из очереди все части, что ещё не отправлены</source>
        <translation>Take every part not yet sent out of the outbox</translation>
    </message>
    <message>
        <source>Отправлено частей</source>
        <translation>Parts sent</translation>
    </message>
    <message>
        <source>Состояние отправки</source>
        <translation>Sending state</translation>
    </message>
    <message>
        <source>Часть</source>
        <translation>Part</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Время</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Части рассылки</source>
        <translation>Parts of the message</translation>
    </message>
    <message>
        <source>Строка на каждого получателя и часть: состояние и время; выбранные части, что не отправлены, можно отправить ещё раз или удалить</source>
        <translation>A row for each recipient and part: the state and the time; chosen parts not sent can be sent again or deleted</translation>
    </message>
    <message>
        <source>%1 из %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>Отправить &amp;ещё раз</source>
        <translation>Send aga&amp;in</translation>
    </message>
    <message>
        <source>Снова поставить в очередь выбранные части, что не отправлены или дошли ли, неизвестно</source>
        <translation>Put the chosen parts that are not sent, or unknown whether sent, in the outbox again</translation>
    </message>
    <message>
        <source>&amp;Удалить</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>Убрать из очереди выбранные части, что не отправлены или дошли ли, неизвестно</source>
        <translation>Take the chosen parts that are not sent, or unknown whether sent, out of the outbox</translation>
    </message>
    <message>
        <source>&amp;Закрыть</source>
        <translation>Cl&amp;ose</translation>
    </message>
    <message>
        <source>Закрыть окно; отправка идёт дальше, пока работает программа</source>
        <translation>Close the window; sending goes on while the program runs</translation>
    </message>
    <message>
        <source>Из очереди сейчас отправляет другая программа (textrel-send); окно ждёт, пока она закончит</source>
        <translation>Another program (textrel-send) is sending from the outbox now; the window waits until it finishes</translation>
    </message>
    <message>
        <source>Отправляется…</source>
        <translation>Sending…</translation>
    </message>
    <message>
        <source>Контакты не прочитаны: %1</source>
        <translation>Contacts not read: %1</translation>
    </message>
    <message>
        <source>нельзя отправить</source>
        <translation>cannot send</translation>
    </message>
    <message>
        <source>«%1» не добавлен: %2: %3</source>
        <translation>“%1” not added: %2: %3</translation>
    </message>
    <message>
        <source>В адресной книге нет группы «%1»</source>
        <translation>The address book has no group “%1”</translation>
    </message>
    <message>
        <source>«%1» из группы «%2» не добавлен: %3</source>
        <translation>“%1” of the group “%2” not added: %3</translation>
    </message>
    <message>
        <source>Номер «%1» не добавлен: %2</source>
        <translation>Number “%1” not added: %2</translation>
    </message>
    <message>
        <source>Сообщение пусто</source>
        <translation>The message is empty</translation>
    </message>
    <message>
        <source>%1 SMS, %2</source>
        <translation>%1 SMS, %2</translation>
    </message>
    <message>
        <source>Часть %1 из %2, %3 знаков после транслитерации</source>
        <translation>Part %1 of %2, %3 characters after transliteration</translation>
    </message>
    <message>
        <source>Очередь не прочитана: %1</source>
        <translation>Outbox not read: %1</translation>
    </message>
    <message>
        <source>В очереди есть неотправленные части: «Продолжить» отправит их</source>
        <translation>The outbox has parts not sent: “Resume” sends them</translation>
    </message>
    <message>
        <source>Рассылка не поставлена в очередь</source>
        <translation>Message not put in the outbox</translation>
    </message>
    <message>
        <source>не выбран ни один получатель</source>
        <translation>no recipient is chosen</translation>
    </message>
    <message>
        <source>Пауза: часть, что уходит сейчас, дойдёт до конца</source>
        <translation>Pause: the part that is going now goes to its end</translation>
    </message>
    <message>
        <source>Убрать из очереди неотправленные части: %1?</source>
        <translation>Take the parts not sent out of the outbox: %1?</translation>
    </message>
    <message>
        <source>Части не убраны из очереди</source>
        <translation>Parts not taken out of the outbox</translation>
    </message>
    <message>
        <source>Неизвестно, дошла ли часть до получателя. Отправить её ещё раз?</source>
        <translation>Unknown whether the part reached the recipient. Send it again?</translation>
    </message>
    <message>
        <source>Если она дошла, получатель получит её дважды.</source>
        <translation>If it did, the recipient gets it twice.</translation>
    </message>
    <message>
        <source>Части не поставлены в очередь</source>
        <translation>Parts not put in the outbox</translation>
    </message>
    <message>
        <source>Части не удалены</source>
        <translation>Parts not deleted</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>в очереди</source>
        <translation>in the outbox</translation>
    </message>
    <message>
        <source>в очереди, ждёт части перед собой</source>
        <translation>in the outbox, waiting for the parts before it</translation>
    </message>
    <message>
        <source>отправляется</source>
        <translation>being sent</translation>
    </message>
    <message>
        <source>отправлена</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>отправлена, записывается в историю</source>
        <translation>sent, being recorded in the history</translation>
    </message>
    <message>
        <source>отправлена, но не записана в историю: %1; не отправляйте её снова</source>
        <translation>sent, but not recorded in the history: %1; do not send it again</translation>
    </message>
    <message>
        <source>не отправлена: шлюз ответил, что не отправил</source>
        <translation>not sent: the gateway answered that it did not send it</translation>
    </message>
    <message>
        <source>не отправлена: %1</source>
        <translation>not sent: %1</translation>
    </message>
    <message>
        <source>не отправлена: %1; повтор в %2</source>
        <translation>not sent: %1; retry at %2</translation>
    </message>
    <message>
        <source>не отправлена: %1; повторов больше не будет</source>
        <translation>not sent: %1; no more retries</translation>
    </message>
    <message>
        <source>неизвестно, дошла ли: %1; сама не повторится</source>
        <translation>unknown whether it arrived: %1; not tried again by itself</translation>
    </message>
    <message>
        <source>убрана из очереди</source>
        <translation>taken out of the outbox</translation>
    </message>
    <message>
        <source>Отправка остановлена: %1</source>
        <translation>Sending stopped: %1</translation>
    </message>
    <message>
        <source>Отправка закончена; части, что не отправлены или дошли ли, неизвестно, ждут вашего решения: «Отправить ещё раз» или «Удалить»</source>
        <translation>Sending finished; the parts not sent, or unknown whether sent, wait for your choice: “Send again” or “Delete”</translation>
    </message>
    <message>
        <source>Отправка закончена</source>
        <translation>Sending finished</translation>
    </message>
    <message>
        <source>Пауза</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Отправка остановлена</source>
        <translation>Sending stopped</translation>
    </message>
    <message>
        <source>В очереди рассылки остались неотправленные части: %1. Оставить их до следующего запуска?</source>
        <translation>Parts not sent are left in the outbox: %1. Keep them until the next start?</translation>
    </message>
    <message>
        <source>Да — они останутся в очереди и уйдут, когда в окне «Рассылка» нажмут «Продолжить» или запустят textrel-send outbox run. Нет — они будут убраны из очереди. Отмена — программа не закроется.</source>
        <translation>Yes — they stay in the outbox and go when “Resume” is pressed in the “Outbox” window or textrel-send outbox run is started. No — they are taken out of the outbox. Cancel — the program does not close.</translation>
    </message>
    <message numerus="yes">
        <source>осталось %n знаков</source>
        <translation>
            <numerusform>%n character left</numerusform>
            <numerusform>%n characters left</numerusform>
        </translation>
    </message>
    <message>
        <source>Чтение адресной книги</source>
        <translation>Reading the address book</translation>
    </message>
    <message>
        <source>Контакты читаются…</source>
        <translation>Reading the contacts…</translation>
    </message>
</context>
</TS>
