/*
 * Keeps the display properties of a pivot grid and tells the bound control about new values. A
 * setter stores its value first and then calls changed(), which hands over only the property's
 * identity, so the control has to read the new value back from this object. The setters for panel
 * lines and pivot visibility return early when nothing changes; the others notify even for an
 * equal value. Without a control the values are just stored, and Assign later carries them to a
 * bound object through the same setters.
 */
#include "grid/visualsettings.h"

#include "grid/korvanegrid.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>

namespace kv {

// Writes the fields directly, so building the object sends no notification to the control. The
// total colour is copied from the data colour: the two start equal, and SetDataColor moves them
// together until they are set apart.
TVisualSettings::TVisualSettings(TKorvaneGrid* grid) : FGrid(grid) {
    const QPalette pal = QApplication::palette();
    const QColor face = pal.color(QPalette::Button);
    FBackgroundColor = face;
    FCaptionColor = face;
    FLabelColor = face;
    FLabelSumColor = face;
    FGridLineColor = face;
    FDimPanelColor = face;
    FDataColor = pal.color(QPalette::ToolTipBase);
    FTotalValueColor = FDataColor;
    // A bound object starts from the control's own font; the application font is used only when
    // there is no control.
    const QFont font = grid ? grid->font() : QApplication::font();
    FCaptionFont = font;
    // QFont copies on write, so the bold flag stays in the caption font and the three fonts
    // assigned below remain as they were.
    FCaptionFont.setBold(true);
    FLabelFont = font;
    FDataFont = font;
    FDimPanelFont = font;
}

// Setters must store before calling this, since the control receives no value, only which property
// to look up.
void TVisualSettings::changed(TVisualProperty property) {
    if (FGrid)
        FGrid->VisualSettingChanged(property);
}

// FGrid is not copied: the target stays bound to its own control, or to none. The list is kept by
// hand, so a new property needs a line here or it is silently left out of the copy.
void TVisualSettings::Assign(const TVisualSettings& s) {
    if (&s == this)
        return;
    SetBackgroundColor(s.BackgroundColor());
    SetCaptionColor(s.CaptionColor());
    SetCaptionFont(s.CaptionFont());
    SetLabelColor(s.LabelColor());
    SetLabelSumColor(s.LabelSumColor());
    SetLabelFont(s.LabelFont());
    // The total colour after the data colour, so that it ends as the source has it.
    SetDataColor(s.DataColor());
    // Example: the target has white for both, the source red data and white totals. SetDataColor
    // turns both red, and this call restores white. In the opposite order the totals would end
    // red.
    SetTotalValueColor(s.TotalValueColor());
    SetDataFont(s.DataFont());
    SetGridLineColor(s.GridLineColor());
    SetDimPanelColor(s.DimPanelColor());
    SetDimPanelFont(s.DimPanelFont());
    SetDimPanelLines(s.DimPanelLines());
    SetColorSchema(s.ColorSchema());
    SetVisualStyle(s.VisualStyle());
    SetWordWrap(s.WordWrap());
    SetLowestSubLevelNode(s.LowestSubLevelNode());
    SetFormatNulls(s.FormatNulls());
    SetShowColorHint(s.ShowColorHint());
    SetShowPivotControlButton(s.ShowPivotControlButton());
    SetPivotWidth(s.PivotWidth());
    SetShowPopups(s.ShowPopups());
    SetShowExtraAttributes(s.ShowExtraAttributes());
    SetShowSummarySettings(s.ShowSummarySettings());
    SetShowDimensionSettings(s.ShowDimensionSettings());
    // With a bound source this getter asks the source's control, so the copy takes what the
    // control reports and not the stored field.
    SetShowMoreIconsButton(s.ShowMoreIconsButton());
    SetEditOnDoubleClick(s.EditOnDoubleClick());
    SetShowIcons(s.ShowIcons());
    SetShowAbsentTuples(s.ShowAbsentTuples());
    // Last: showing the strips rebuilds the panels with everything above in place.
    SetPivotVisible(s.PivotVisible());
}

void TVisualSettings::SetBackgroundColor(const QColor& value) {
    FBackgroundColor = value;
    changed(TVisualProperty::BackgroundColor);
}
void TVisualSettings::SetCaptionColor(const QColor& value) {
    FCaptionColor = value;
    changed(TVisualProperty::CaptionColor);
}
void TVisualSettings::SetCaptionFont(const QFont& value) {
    FCaptionFont = value;
    changed(TVisualProperty::CaptionFont);
}
void TVisualSettings::SetLabelColor(const QColor& value) {
    FLabelColor = value;
    changed(TVisualProperty::LabelColor);
}
void TVisualSettings::SetLabelSumColor(const QColor& value) {
    FLabelSumColor = value;
    changed(TVisualProperty::LabelSumColor);
}
void TVisualSettings::SetLabelFont(const QFont& value) {
    FLabelFont = value;
    changed(TVisualProperty::LabelFont);
}
void TVisualSettings::SetDataColor(const QColor& value) {
    // Compares with the old data colour, so it must run before FDataColor is overwritten. With
    // both yellow, setting green turns both green; with grey totals, only the data colour changes.
    // The totals follow without a notification of their own: the control hears only of DataColor.
    if (FTotalValueColor == FDataColor)
        FTotalValueColor = value;
    FDataColor = value;
    changed(TVisualProperty::DataColor);
}
void TVisualSettings::SetTotalValueColor(const QColor& value) {
    FTotalValueColor = value;
    changed(TVisualProperty::TotalValueColor);
}
void TVisualSettings::SetDataFont(const QFont& value) {
    FDataFont = value;
    changed(TVisualProperty::DataFont);
}
void TVisualSettings::SetGridLineColor(const QColor& value) {
    FGridLineColor = value;
    changed(TVisualProperty::GridLineColor);
}
void TVisualSettings::SetDimPanelColor(const QColor& value) {
    FDimPanelColor = value;
    changed(TVisualProperty::DimPanelColor);
}
void TVisualSettings::SetDimPanelFont(const QFont& value) {
    FDimPanelFont = value;
    changed(TVisualProperty::DimPanelFont);
}
void TVisualSettings::SetDimPanelLines(int value) {
    // A value below 1 is dropped, not clamped: after 3 lines, passing 0 leaves 3 and notifies
    // nobody.
    if (value < 1 || value == FDimPanelLines)
        return;
    FDimPanelLines = value;
    changed(TVisualProperty::DimPanelLines);
}
void TVisualSettings::SetColorSchema(TkvcColorSchema value) {
    FColorSchema = value;
    changed(TVisualProperty::ColorSchema);
}
void TVisualSettings::SetVisualStyle(TkvVisualStyle value) {
    FVisualStyle = value;
    changed(TVisualProperty::VisualStyle);
}
void TVisualSettings::SetWordWrap(bool value) {
    FWordWrap = value;
    changed(TVisualProperty::WordWrap);
}
void TVisualSettings::SetLowestSubLevelNode(TSubLevelNodeType value) {
    FLowestSubLevelNode = value;
    changed(TVisualProperty::LowestSubLevelNode);
}
void TVisualSettings::SetFormatNulls(bool value) {
    FFormatNulls = value;
    changed(TVisualProperty::FormatNulls);
}
void TVisualSettings::SetShowColorHint(bool value) {
    FShowColorHint = value;
    changed(TVisualProperty::ShowColorHint);
}
void TVisualSettings::SetShowPivotControlButton(bool value) {
    FShowPivotControlButton = value;
    changed(TVisualProperty::ShowPivotControlButton);
}
void TVisualSettings::SetPivotVisible(bool value) {
    // Setting the current state again does nothing, so the panels are not rebuilt by a repeated
    // call with true.
    if (value == FPivotVisible)
        return;
    FPivotVisible = value;
    changed(TVisualProperty::PivotVisible);
}
void TVisualSettings::SetPivotWidth(int value) {
    // Clamped, not rejected: -20 is stored as 0, and the control is notified even if the width was
    // already 0.
    FPivotWidth = std::max(value, 0);
    changed(TVisualProperty::PivotWidth);
}
void TVisualSettings::SetShowPopups(bool value) {
    FShowPopups = value;
    changed(TVisualProperty::ShowPopups);
}
void TVisualSettings::SetShowExtraAttributes(bool value) {
    FShowExtraAttributes = value;
    changed(TVisualProperty::ShowExtraAttributes);
}
void TVisualSettings::SetShowSummarySettings(bool value) {
    FShowSummarySettings = value;
    changed(TVisualProperty::ShowSummarySettings);
}
void TVisualSettings::SetShowDimensionSettings(bool value) {
    FShowDimensionSettings = value;
    changed(TVisualProperty::ShowDimensionSettings);
}
bool TVisualSettings::ShowMoreIconsButton() const {
    // When bound, the control's answer wins over the field, so the two can differ; the field
    // counts only for a detached copy.
    return FGrid ? FGrid->MoreIconsButtonShown() : FShowMoreIconsButton;
}
void TVisualSettings::SetShowMoreIconsButton(bool value) {
    // The field is what the control applies to its button; the getter of a bound object shows the
    // new value only once that has happened.
    FShowMoreIconsButton = value;
    changed(TVisualProperty::ShowMoreIconsButton);
}
void TVisualSettings::SetEditOnDoubleClick(bool value) {
    FEditOnDoubleClick = value;
    changed(TVisualProperty::EditOnDoubleClick);
}
void TVisualSettings::SetShowIcons(bool value) {
    FShowIcons = value;
    changed(TVisualProperty::ShowIcons);
}
void TVisualSettings::SetShowAbsentTuples(bool value) {
    FShowAbsentTuples = value;
    changed(TVisualProperty::ShowAbsentTuples);
}

} // namespace kv
