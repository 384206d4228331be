/*
 * Holds the English wording of the catalogue's messages and switches the catalogue to it for a
 * stretch of time. A constant table pairs message keys with texts; on first use it becomes one
 * override table that later calls share. A scope object stores that table's address in the
 * MessageOverrides pointer, or null for the built-in Russian texts, and its destructor puts the
 * earlier pointer back. A language name from the command line is turned into the enum value first,
 * because the scope takes the enum.
 */
#include "cli/language.h"

#include <QHash>

namespace kv::cli {

namespace {

// One row of the table below. The reference member means a row can be brace-initialised but not
// assigned later, so rows are written in place and read through const references. A key the
// catalogue does not declare stops the build here instead of failing at run time.
struct TEnglishText {
    // Refers to the catalogue's key object instead of repeating its string, so the two cannot
    // drift apart in spelling. That object has to exist for as long as the row does.
    const MessageKey& Key;
    // A zero-terminated UTF-16 literal with static storage, so nothing frees it. Placeholders stay
    // unfilled here; kvInvalidLevelEx, for example, takes a number first and a name second, and a
    // rewording has to keep that order.
    const char16_t* Text;
};

// The English texts of the catalogue, key by key in its order; the placeholders stand in the
// same order as in the built-in texts.
const TEnglishText kEnglish[] = {
    {kvaAddNewSummary, u"Add a calculated summary"},
    {kvaDefaultSummaryName, u"Untitled"},
    {kvaFormatMask, u"Format mask:"},
    {kvaNewSummaryName, u"Name of the new summary:"},
    {kvApplyFilter, u"Apply filter"},
    {kvaRemoveSummary, u"Remove the calculated summary"},
    {kvArrayIndexOutOfRange, u"Array index out of range: %d"},
    {kvaSummarySettings, u"Formula:"},
    {kvAttributeToDisplay, u"Attribute shown:"},
    {kvBuildingCube, u"Building the cube data..."},
    {kvCancel, u"&Cancel"},
    {kvCantRestoreInactiveGrid, u"Cannot restore the state of an inactive cube"},
    {kvCantSaveInactiveCube, u"Cannot save an inactive cube"},
    {kvCaseSensitiveKeys, u"Case-sensitive keys"},
    {kvColDimensionsNode, u"Column dimensions"},
    {kvCollapseAllNodes, u"Collapse all nodes"},
    {kvCollapseDimValue, u"Collapse node"},
    {kvCreateNewGroup, u"New group"},
    {kvCustomSortStr, u"Custom sorting"},
    {kvDefaultAttributeName, u"Default attribute"},
    {kvDefaultGroupCaption, u"Others"},
    {kvDeleteItem, u"Delete"},
    {kvDeletePivotStateButtonHint, u"Delete the current state"},
    {kvDimensionEditorCaption, u"Dimension editor -  "},
    {kvDimensionMembers, u"Dimension members"},
    {kvDimensionProps, u"Dimension properties"},
    {kvDimensions, u"Dimension map"},
    {kvDimensionSettings, u"Dimension settings"},
    {kvDimMapEditor, u"Dimension map editor"},
    {kvDimMapEditorTreeHint, u"Move the mouse to another area of the tree..."},
    {kvDimMemberIsNullError, u"Empty dimension member.\r\nDimension: %s"},
    {kvDisplayName, u"Display name:"},
    {kvDupeItem, u"Duplicate items in the array."},
    {kvecCantSaveInactiveGrid, u"Cannot save an inactive cube to a stream"},
    {kvecDataSetNotAssigned, u"No data for the cube.\r\nSet the DataSet property"},
    {kvecDimMapIsntDefined, u"The dimension map is not defined"},
    {kvecDupDimensionKey, u"Duplicate key values in the dimension table.\r\nDimension: \"%s\", "
                          u"Field: \"%s\", Field value: \"%s\""},
    {kvecEmptyLookupDataset, u"The names table is empty: %s"},
    {kvecEmptyLookupTable, u"The dimension table is empty: %s"},
    {kvecNoDimensionsDefined, u"No dimension is defined"},
    {kvecNoSummariesDefined, u"No summary is defined"},
    {kvecNotConnectedToDB, u"Not connected to the database"},
    {kvecTooLargeActiveCapacity, u"The active area is too large. Put fewer dimensions in the "
                                 u"active area."},
    {kvecTooMuchDimensions, u"Too many dimensions. A cube cannot have more than 32 dimensions "
                            u"in the active area."},
    {kvecUnableSetLookupForNotDimension, u"A dimension table can be set for a dimension only"},
    {kvecWrongDatasetField, u"Wrong field\r\nDataset: %s\r\nField: %s"},
    {kvecWrongLookupField, u"The dimension table %s has an invalid field %s"},
    {kvEditFormula, u"Edit formula"},
    {kvEmptyDimensionMemberCaption, u"--- Null ---"},
    {kvEqualDensityMethod, u"\"Equal density of distribution\" method"},
    {kvEqualRangeMethod, u"\"Equal range of distribution\" method"},
    {kvExpandAllNodes, u"Expand all nodes"},
    {kvExpandDimValue, u"Expand node"},
    {kvExpandHierValue, u"Show child nodes"},
    {kvfFormula, u" Formula "},
    {kvfFormulaEditor, u"Formula editor"},
    {kvFilterEditHint, u"Enter a mask. Use the character \"%\" for any single character"},
    {kvFormatExample, u"Format example:"},
    {kvfUnknownFunction, u"Invalid function"},
    {kvfUnknownSummary, u"Unknown summary"},
    {kvfUnknownSymbols, u"Invalid characters"},
    {kvFunSettings, u"Function settings"},
    {kvGeneralArrayError, u"Array error"},
    {kvGridCellCommentDialogTitle, u"Edit comment..."},
    {kvGridCellCommentMenuCaption, u"Comment..."},
    {kvGridFixedColTooBig, u"The number of fixed columns must not exceed the number of columns"},
    {kvGridFixedRowTooBig, u"The number of fixed rows must not exceed the number of rows"},
    {kvGridIndexOutOfRange, u"Grid index out of range"},
    {kvGridTooLarge, u"The table is too large"},
    {kvGridTooManyDeleted, u"Too many deleted columns or rows"},
    {kvGroupMembersBelow, u"Group all members below the selected one"},
    {kvGroups, u"Groups"},
    {kvGroupTo, u"Move to group"},
    {kvHideFilterPanel, u"Hide the filter panel"},
    {kvHideMembersBelow, u"Hide all members below the selected one"},
    {kvHideMembersExceptThis, u"Hide all members except the selected one"},
    {kvHideThisMember, u"Hide the selected member"},
    {kvInternalCalcError, u"Internal calculation error"},
    {kvInvalidCompressionMethod, u"The stream has invalid method of compression"},
    {kvInvalidFormula, u"Invalid formula"},
    {kvInvalidFunctionError, u"Invalid function (%s) for a calculated summary. Only the sum can "
                             u"be used"},
    {kvInvalidLevelEx, u"Invalid level (%d) for the item \"%s\""},
    {kvInvalidPropertyError, u"Invalid property value. Position %d"},
    {kvInvalidStreamFormat, u"Invalid stream format"},
    {kvInvalidTagError, u"Invalid data in the stream at position %x. Tag %x expected"},
    {kvInverse, u"Invert selection"},
    {kvItemProps, u"Item properties"},
    {kvLookupHasntTheValueError, u"The dimension table has no row with a key value found in the "
                                 u"fact table. \r\nDimension: %s\r\nKey value: %d"},
    {kvManagePivotStates, u"Save and restore cube states"},
    {kvMemberCount, u"Member count"},
    {kvNewGroupCaption, u"--- New group ---"},
    {kvNoPropertiesCaption, u"No properties for the selected item"},
    {kvNotNumericRangeDimension, u"The field \"%s\" must be numeric to build a range-based "
                                 u"dimension on it"},
    {kvOK, u"&OK"},
    {kvOk, u"&OK"},
    {kvOverCalcFunctions, u"Too many calculated functions"},
    {kvOverCalcSubFunctions, u"Too many calculated sub-functions"},
    {kvPageDimensionsNode, u"Filter dimensions"},
    {kvPivotControlButtonHintDown, u"Hide the pivot panels"},
    {kvPivotControlButtonHintUp, u"Show the pivot panels"},
    {kvPivotStatesComboHint, u"Saved cube states"},
    {kvRangeBasedDimensionMemberInner, u"%g < X <= %g"},
    {kvRangeBasedDimensionMemberOuter, u"%g <= X <= %g"},
    {kvRangeBaseDimension, u" Range-based dimension "},
    {kvReadingFactTable, u"Reading the fact table..."},
    {kvReadingLookupSource, u"Reading the dimension tables... (%s)"},
    {kvRowDimensionsNode, u"Row dimensions"},
    {kvRowsReadFormatStr, u"Rows processed: %.0n"},
    {kvSavePivotStateButtonHint, u"Save the current cube state"},
    {kvSavePivotStateDialogCaption, u"Save cube state"},
    {kvSavePivotStateDialogPrompt, u"Save the cube state as..."},
    {kvSelectAll, u"Select all"},
    {kvSelectNone, u"Clear all"},
    {kvShowAllMembers, u"Show all members"},
    {kvShowFilterPanel, u"Show the filter panel"},
    {kvSortByDatabase, u"Sort as in the database"},
    {kvSortByNameDescStr, u"Descending sort by name"},
    {kvSortByNameStr, u"Sort by name"},
    {kvSortOrder, u"Sort order:"},
    {kvSourceOpenError, u"Error opening the data source: \r\n"},
    {kvsstCompareWithPrevByCol, u"Difference from previous column"},
    {kvsstCompareWithPrevByRow, u"Difference from previous row"},
    {kvsstCumulativeSumByCol, u"Running sum by column"},
    {kvsstCumulativeSumByRow, u"Running sum by row"},
    {kvsstCustom, u"Custom sub-function"},
    {kvsstCustom1, u"% of previous column"},
    {kvsstCustom2, u"% of previous row"},
    {kvsstCustom3, u"Custom sub-function 3"},
    {kvsstCustom4, u"Custom sub-function 4"},
    {kvsstCustom5, u"Custom sub-function 5"},
    {kvsstPercentByCol, u"% of column"},
    {kvsstPercentByRow, u"% of row"},
    {kvsstRankByCol, u"Rank in column"},
    {kvsstRankByRow, u"Rank in row"},
    {kvsstValue, u"Value"},
    {kvstAverage, u"Average"},
    {kvstCalculated, u"Calculated"},
    {kvstCount, u"Count"},
    {kvstCustom, u"Custom function"},
    {kvstCustom1, u"Custom function 1"},
    {kvstCustom2, u"Custom function 2"},
    {kvstCustom3, u"Custom function 3"},
    {kvstCustom4, u"Custom function 4"},
    {kvstCustom5, u"Custom function 5"},
    {kvstKurtosis, u"Kurtosis"},
    {kvstMax, u"Maximum"},
    {kvstMeanAbsDev, u"Mean deviation"},
    {kvstMedian, u"Median"},
    {kvstMin, u"Minimum"},
    {kvStreamVersionError, u"Cannot open a stream saved by an earlier version"},
    {kvstSkewness, u"Skewness"},
    {kvstStdDev, u"Standard deviation"},
    {kvstSum, u"Sum"},
    {kvstVariance, u"Variance"},
    {kvSubFunSettings, u"Sub-function settings"},
    {kvSummariesNode, u"Summaries"},
    {kvSummaryAlreadyExistsError, u"The summary \"%s\" already exists"},
    {kvSumSettings, u"Summary settings"},
    {kvtaFirst, u"Show totals first"},
    {kvtaInvisible, u"Hide totals"},
    {kvtaLast, u"Show totals last"},
    {kvTooLongDimensionError, u"The dimension \"%s\" has too many members (%d).\r\nReduce the "
                              u"number of members"},
    {kvTotalAppearance, u"Totals placement:"},
    {kvTotalCaption, u"Total"},
    {kvUndefinedAttribute, u"Unknown"},
    {kvUserCanceledError, u"Cancelled by the user"},
    {kvWrongColumnValue, u"Wrong column value"},
};

// Keys and Texts are parallel lists: entry i of one belongs to entry i of the other. The first row
// puts the key string of kvaAddNewSummary at Keys[0] and "Add a calculated summary" at Texts[0].
// Appending to one list without the other would shift the later texts onto the wrong keys.
TMessageOverrides buildEnglish() {
    TMessageOverrides table;
    for (const TEnglishText& t : kEnglish) {
        table.Keys.append(QLatin1String(t.Key.key));
        // Without a length argument fromUtf16 reads up to the terminating zero and copies, so the
        // QString owns its text. A zero inside a literal would cut the text off there.
        table.Texts.append(QString::fromUtf16(t.Text));
    }
    return table;
}

} // namespace

// The whole name has to match, so "EN" and "en" both give English while "eng", " en" and an empty
// name give false. On false the output argument is not written and keeps the value it had before
// the call.
bool LanguageFromName(const QString& name, TLanguage& language) {
    if (name.compare(QLatin1String("ru"), Qt::CaseInsensitive) == 0)
        language = TLanguage::Russian;
    else if (name.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        language = TLanguage::English;
    else
        return false;
    return true;
}

// The local static is built on the first call, once even if several threads arrive together. Later
// calls return the same object, so its address can be stored in MessageOverrides and outlives the
// scopes that are local variables.
const TMessageOverrides& EnglishCatalogue() {
    static const TMessageOverrides table = buildEnglish();
    return table;
}

// Reads the table directly and not through MessageOverrides, so the answer is English whatever
// language is in force. The search runs through the keys from the start, so its cost grows with
// the table; a caller that needs the same text many times does better to keep it.
QString EnglishText(const MessageKey& key) {
    const TMessageOverrides& table = EnglishCatalogue();
    const qsizetype i = table.Keys.indexOf(QLatin1String(key.key));
    // indexOf gives -1 for a missing key, which must not reach Texts as an index. A found index is
    // valid there because both lists grow together.
    return i < 0 ? QString() : table.Texts[i];
}

// FPrevious is set in the initialiser list, before the body overwrites the pointer. Starting from
// null, an English scope with a Russian one inside takes MessageOverrides to the table and then to
// null; as the scopes end it goes back to the table and then to null. Russian needs the explicit
// null because an enclosing scope may have installed the English table.
TLanguageScope::TLanguageScope(TLanguage language) : FPrevious(MessageOverrides) {
    // The table is never written to: the catalogue only reads through the pointer.
    if (language == TLanguage::English)
        MessageOverrides = const_cast<TMessageOverrides*>(&EnglishCatalogue());
    else
        MessageOverrides = nullptr;
}

// Restores instead of clearing, which is what makes nesting work. Scopes have to end in the
// reverse order of their creation, as local variables do; if an outer one ended first, the inner
// one would then put the outer one's table back.
TLanguageScope::~TLanguageScope() {
    MessageOverrides = FPrevious;
}

} // namespace kv::cli
