/*
 * Keeps the message catalogue as one macro list and expands it into a typed constant per message,
 * pairing the identifier's spelling with the built-in text. A caller hands such a constant to
 * GetMessageText, which unpacks it and lets the process-wide override table take precedence. The
 * same list feeds the array behind AllMessageKeys, so one new X line yields both the constant and
 * its listing. The only mutable state is the MessageOverrides pointer; each lookup reads it anew,
 * so a change affects later lookups but not texts already handed out.
 */
#pragma once
// The message catalogue: every text that the library shows or raises comes from a key here.
// GetMessageText looks a key up in the host's override table first and falls back to the key's
// built-in Russian text. The texts are user-visible and stored verbatim, typos included.

#include <QString>
#include <QStringList>

#include <span>

namespace kv {

// An aggregate of two pointers, so it can be a compile-time constant and owns nothing. The
// catalogue's constants point at string literals, which live as long as the program; a MessageKey
// built by hand needs storage that outlives its use. Both strings end at their first NUL, since
// GetMessageText passes them on without a length.
struct MessageKey {
    // This is the spelling a host lists in TMessageOverrides::Keys. The lookup reads it as
    // Latin-1, one byte per character, so a key outside ASCII would not match its UTF-8 spelling.
    const char* key;         // ASCII identifier, compared exactly ("kvOK" and "kvOk" differ)
    // Directives in a text fix the arguments its caller has to supply: kvInvalidLevelEx needs an
    // integer and then a string. Some texts hold a bare percent sign instead, such as
    // kvsstPercentByCol, and must not be run through Format, which raises EConvertError for an
    // unknown directive.
    const char16_t* builtIn; // built-in text
};

// Every key of the catalogue, alphabetically: X(identifier, built-in text).
// \r\n in a text is a carriage return and a line feed; placeholders are those of Format.
#define KV_MESSAGE_CATALOGUE(X) \
    X(kvaAddNewSummary, u"Добавить вычисляемый показатель") \
    X(kvaDefaultSummaryName, u"Без имени") \
    X(kvaFormatMask, u"Маска форматирования:") \
    X(kvaNewSummaryName, u"Имя нового показателя:") \
    X(kvApplyFilter, u"Применитть фильтр") \
    X(kvaRemoveSummary, u"Удалить вычисляемый показатель") \
    X(kvArrayIndexOutOfRange, u"Индекс массива за пределами диапазона: %d") \
    X(kvaSummarySettings, u"Формула:") \
    X(kvAttributeToDisplay, u"Используемый атрибут:") \
    X(kvBuildingCube, u"Создание данных куба...") \
    X(kvCancel, u"&Отмена") \
    X(kvCantRestoreInactiveGrid, u"Невозможно восстановить состояние для неактивного куба") \
    X(kvCantSaveInactiveCube, u"Невозможно сохранить неактивный куб") \
    X(kvCaseSensitiveKeys, u"Зависимые от регистра ключи") \
    X(kvColDimensionsNode, u"Измерения в области столбцов") \
    X(kvCollapseAllNodes, u"Свернуть все узлы") \
    X(kvCollapseDimValue, u"Свернуть узел") \
    X(kvCreateNewGroup, u"Новая группа") \
    X(kvCustomSortStr, u"Пользовательская сортировка") \
    X(kvDefaultAttributeName, u"Атрибут по-умолчанию") \
    X(kvDefaultGroupCaption, u"Прочие") \
    X(kvDeleteItem, u"Удалить") \
    X(kvDeletePivotStateButtonHint, u"Удалить активное состояние") \
    X(kvDimensionEditorCaption, u"Редактор измерения -  ") \
    X(kvDimensionMembers, u"Члены измерения") \
    X(kvDimensionProps, u"Свойства измерения") \
    X(kvDimensions, u"Карта измерений") \
    X(kvDimensionSettings, u"Настройки измерения") \
    X(kvDimMapEditor, u"Редактор карты измерений") \
    X(kvDimMapEditorTreeHint, u"Переместите мышь в другую область дерева...") \
    X(kvDimMemberIsNullError, u"Пустой член измерения.\r\nИзмерение: %s") \
    X(kvDisplayName, u"Имя на экране:") \
    X(kvDupeItem, u"Дублирующиеся члены в массиве.") \
    X(kvecCantSaveInactiveGrid, u"Невозможно сохранить в поток неактивный куб") \
    X(kvecDataSetNotAssigned, u"Данные для куба не определены.\r\nУстановите свойство DataSet") \
    X(kvecDimMapIsntDefined, u"Карта измерений не определена") \
    X(kvecDupDimensionKey, u"Дублирующиеся значения ключевых полей в таблице измерения.\r\nИзмерение: \"%s\", Поле: \"%s\", Значение поля: \"%s\"") \
    X(kvecEmptyLookupDataset, u"Таблица названий пуста: %s") \
    X(kvecEmptyLookupTable, u"Таблица измерения пуста: %s") \
    X(kvecNoDimensionsDefined, u"Не определено ни одного измерения") \
    X(kvecNoSummariesDefined, u"Не определено ни одного показателя") \
    X(kvecNotConnectedToDB, u"Отсутствует подключение к БД") \
    X(kvecTooLargeActiveCapacity, u"Размерность активной области слишком велика. Уменьшите кол-во измерений в активной области.") \
    X(kvecTooMuchDimensions, u"Слишком много измерений. Невозможно постоить куб с более чем 32 измерений в активной области.") \
    X(kvecUnableSetLookupForNotDimension, u"Невозможно определить таблицу измерений не для измерения") \
    X(kvecWrongDatasetField, u"Неверное поле\r\nDataset: %s\r\nПоле: %s") \
    X(kvecWrongLookupField, u"Таблица измерений %s содержит недопустимое поле %s") \
    X(kvEditFormula, u"Редактировать формулу") \
    X(kvEmptyDimensionMemberCaption, u"--- Null ---") \
    X(kvEqualDensityMethod, u"Метод \"одинаковых плотностей распределения\"") \
    X(kvEqualRangeMethod, u"Метод \"одинаковых диапазонов распределения\"") \
    X(kvExpandAllNodes, u"Раскрыть все узлы") \
    X(kvExpandDimValue, u"Раскрыть узел") \
    X(kvExpandHierValue, u"Показать дочерние узлы") \
    X(kvfFormula, u" Формула ") \
    X(kvfFormulaEditor, u"Редактор формул") \
    X(kvFilterEditHint, u"Укажите маску. Испрользуйте символ \"%\" как любой одиночный символ") \
    X(kvFormatExample, u"Пример формата:") \
    X(kvfUnknownFunction, u"Некорректная функция") \
    X(kvfUnknownSummary, u"Неизвестный показатель") \
    X(kvfUnknownSymbols, u"Некорректная строка символов") \
    X(kvFunSettings, u"Настройки функций") \
    X(kvGeneralArrayError, u"Ошибка в массиве") \
    X(kvGridCellCommentDialogTitle, u"Изменить примечание...") \
    X(kvGridCellCommentMenuCaption, u"Примечание...") \
    X(kvGridFixedColTooBig, u"Количество фиксированных столбцов не должно быть больше общего кол-ва столбцов") \
    X(kvGridFixedRowTooBig, u"Количество фиксированных строк не должно быть больше общего кол-ва строк") \
    X(kvGridIndexOutOfRange, u"Индекс таблицы вне диапазона") \
    X(kvGridTooLarge, u"Таблица слишком велика") \
    X(kvGridTooManyDeleted, u"Слишком много удаленных столбцов или строк") \
    X(kvGroupMembersBelow, u"Сгруппировать все члены ниже выбранного") \
    X(kvGroups, u"Группы") \
    X(kvGroupTo, u"Переместить в группу") \
    X(kvHideFilterPanel, u"Скрыть панель файла") \
    X(kvHideMembersBelow, u"Скрыть все члены ниже выбранного") \
    X(kvHideMembersExceptThis, u"Скрыть все члены кроме выбранного") \
    X(kvHideThisMember, u"Скрыть выбранный член") \
    X(kvInternalCalcError, u"Ошибка во внутренних вычислениях") \
    X(kvInvalidCompressionMethod, u"The stream has invalid method of compression") \
    X(kvInvalidFormula, u"Неправильная формула") \
    X(kvInvalidFunctionError, u"Неправильная функция (%s) для вычисляемго показателя Возможно использовать только сумму") \
    X(kvInvalidLevelEx, u"Неправильный уровень (%d) для элемента \"%s\"") \
    X(kvInvalidPropertyError, u"Неправильное значение свойства. Позиция %d") \
    X(kvInvalidStreamFormat, u"Неправильный формат потока") \
    X(kvInvalidTagError, u"Некорректные данные в потоке в позиции %x. Ожидается тэг %x") \
    X(kvInverse, u"Инвертировать выделение") \
    X(kvItemProps, u"Свойства элемента") \
    X(kvLookupHasntTheValueError, u"Таблица измерений не имеет записи со значением ключа, найденного в таблице фактов. \r\nИзмерение: %s\r\nЗначение ключа: %d") \
    X(kvManagePivotStates, u"Сохранение и восстановление состояния куба") \
    X(kvMemberCount, u"Кол-во членов") \
    X(kvNewGroupCaption, u"--- Новая группа ---") \
    X(kvNoPropertiesCaption, u"Нет свойств для выбранного элемента") \
    X(kvNotNumericRangeDimension, u"Для создания измерения основанного на диапазоне поле \"%s\" должно быть числовым") \
    X(kvOK, u"&OK") \
    X(kvOk, u"&OK") \
    X(kvOverCalcFunctions, u"Слишком много вычисляемых функций") \
    X(kvOverCalcSubFunctions, u"Слишком много вычисляемых подфункций") \
    X(kvPageDimensionsNode, u"Измерения в страничной области") \
    X(kvPivotControlButtonHintDown, u"Скрыть пивот-панели") \
    X(kvPivotControlButtonHintUp, u"Показать пивот-панели") \
    X(kvPivotStatesComboHint, u"Доступные состояния куба") \
    X(kvRangeBasedDimensionMemberInner, u"%g < X <= %g") \
    X(kvRangeBasedDimensionMemberOuter, u"%g <= X <= %g") \
    X(kvRangeBaseDimension, u" Диапазонное измерение ") \
    X(kvReadingFactTable, u"Чтение таблицы фактов...") \
    X(kvReadingLookupSource, u"Чтение таблиц измерений... (%s)") \
    X(kvRowDimensionsNode, u"Измерения в области строк") \
    X(kvRowsReadFormatStr, u"Обработано строк: %.0n") \
    X(kvSavePivotStateButtonHint, u"Сохранить текущее состояние куба") \
    X(kvSavePivotStateDialogCaption, u"Сохранить состояние куба") \
    X(kvSavePivotStateDialogPrompt, u"Сохранить состояние куба как...") \
    X(kvSelectAll, u"Выбрать все") \
    X(kvSelectNone, u"Очистить все") \
    X(kvShowAllMembers, u"Показать все члены") \
    X(kvShowFilterPanel, u"Показать панель фильтра") \
    X(kvSortByDatabase, u"Отсортировать как в БД") \
    X(kvSortByNameDescStr, u"Нисходящая сортировка по имени") \
    X(kvSortByNameStr, u"Сортировка по имени") \
    X(kvSortOrder, u"Порядок сортировки:") \
    X(kvSourceOpenError, u"Ошибка при открытии источника данных: \r\n") \
    X(kvsstCompareWithPrevByCol, u"Сравнить с пред. колонкой") \
    X(kvsstCompareWithPrevByRow, u"Сравнить с пред. строкой") \
    X(kvsstCumulativeSumByCol, u"Накоп. сумма по колонке") \
    X(kvsstCumulativeSumByRow, u"Накоп. сумма по строке") \
    X(kvsstCustom, u"Пользовательская подфункция") \
    X(kvsstCustom1, u"%  от предыдущей колонки") \
    X(kvsstCustom2, u"%  от предыдущей строки") \
    X(kvsstCustom3, u"Пользовательская подфункция 3") \
    X(kvsstCustom4, u"Пользовательская подфункция 4") \
    X(kvsstCustom5, u"Пользовательская подфункция 5") \
    X(kvsstPercentByCol, u"% Колонки") \
    X(kvsstPercentByRow, u"% Строки") \
    X(kvsstRankByCol, u"Ранг в колонке") \
    X(kvsstRankByRow, u"Ранг в строке") \
    X(kvsstValue, u"Функция") \
    X(kvstAverage, u"Среднее") \
    X(kvstCalculated, u"Вычисленное") \
    X(kvstCount, u"Количество") \
    X(kvstCustom, u"Пользовательская ф-я") \
    X(kvstCustom1, u"Пользовательская ф-я 1") \
    X(kvstCustom2, u"Пользовательская ф-я 2") \
    X(kvstCustom3, u"Пользовательская ф-я 3") \
    X(kvstCustom4, u"Пользовательская ф-я 4") \
    X(kvstCustom5, u"Пользовательская ф-я 5") \
    X(kvstKurtosis, u"Эксцесс") \
    X(kvstMax, u"Максимальное") \
    X(kvstMeanAbsDev, u"Среднее отклонение") \
    X(kvstMedian, u"Медиана") \
    X(kvstMin, u"Минимальное") \
    X(kvStreamVersionError, u"Невозможно открыть поток, сохраненный предыдущей версией") \
    X(kvstSkewness, u"Асимметрия") \
    X(kvstStdDev, u"Среднеквадр. отклонение") \
    X(kvstSum, u"Сумма") \
    X(kvstVariance, u"Дисперсия") \
    X(kvSubFunSettings, u"Настройки подфункций") \
    X(kvSummariesNode, u"Показатели") \
    X(kvSummaryAlreadyExistsError, u"Показатель \"%s\" уже существует") \
    X(kvSumSettings, u"Настройки показателей") \
    X(kvtaFirst, u"Отобразить итоги первыми") \
    X(kvtaInvisible, u"Не отображать итоги") \
    X(kvtaLast, u"Отобразить итоги в конце") \
    X(kvTooLongDimensionError, u"Измерение \"%s\" содержит слишком много членов (%d).\r\nУменьшите кл-во членов") \
    X(kvTotalAppearance, u"Расположение итогов:") \
    X(kvTotalCaption, u"Итого") \
    X(kvUndefinedAttribute, u"Неизвестный") \
    X(kvUserCanceledError, u"Процесс прерван пользователем") \
    X(kvWrongColumnValue, u"Неправильное значение в столбце")

// X(kvCancel, u"&Отмена") becomes inline constexpr MessageKey kvCancel{"kvCancel", u"&Отмена"}.
// The # operator ties the key string to the identifier, so renaming a constant also renames the
// key that hosts use, and an override filed under the old name stops matching without any error.
// Being inline, each constant is one object shared by the source files that include this header.
// An identifier listed twice fails to compile as a redefinition.
#define KV_DECLARE_MESSAGE_KEY(name, text) inline constexpr MessageKey name{#name, text};
// Identifiers that differ only in case give separate constants: kvOK and kvOk share a built-in
// text, yet an override for one leaves the other alone. The position of an entry decides only
// where AllMessageKeys reports it; lookups do not search the catalogue, so moving a line changes
// no text. In the list above, each line but the last needs its closing backslash, or the macro
// ends early.
KV_MESSAGE_CATALOGUE(KV_DECLARE_MESSAGE_KEY)
#undef KV_DECLARE_MESSAGE_KEY

// All keys, in catalogue order.
std::span<const MessageKey> AllMessageKeys();

// A host's replacement texts: Texts[i] replaces the built-in text of Keys[i].
struct TMessageOverrides {
    // Searched from the front, and the first hit decides. With "kvOK" listed twice and the texts
    // "" and "Да", the search stops at index 0, finds an empty text and returns the built-in one;
    // index 1 is not tried. Entries may stand in any order otherwise, and one that matches no
    // requested key has no effect.
    QStringList Keys;
    // Runs parallel to Keys. An empty entry counts as no override, so a host can list a key before
    // it has a text for it, but cannot blank a message this way. A replacement is returned as it
    // stands, so its directives must suit the arguments the caller passes. Their order may change
    // through indexes: for kvInvalidLevelEx, "%1:s: %0:d" prints the string first and the integer
    // after it.
    QStringList Texts;
};

// Process-wide override table. Absent at start; the library never installs, changes or frees
// one. A host may set, replace or clear it between any two lookups.
extern TMessageOverrides* MessageOverrides;

// The text of Key: its override when one is installed and non-empty, else BuiltIn. Never raises.
QString GetMessageText(const char* key, const QString& builtIn);
// Copies the built-in text into a QString and passes it on with the key string, so both overloads
// follow one override rule. The result is a value of its own and stays valid when the host later
// replaces or clears the table.
QString GetMessageText(const MessageKey& key);

} // namespace kv
