#pragma once
// TVisualSettings: every colour, font and display switch of the pivot grid control. Each
// setter stores the value and passes it on at once: to the cell grid, to the TGridInfo, or to
// the control's strips and panels (see each property). The control owns one, bound to itself;
// a settings dialog may edit a detached copy (constructed without a control) and write it
// back with Assign, which applies every property in turn.

#include "foundation/enumerations.h"
#include "view/viewtypes.h"

#include <QColor>
#include <QFont>

namespace kv {

class TKorvaneGrid;

// Which property changed, as the control receives it.
enum class TVisualProperty {
    BackgroundColor,
    CaptionColor,
    CaptionFont,
    LabelColor,
    LabelSumColor,
    LabelFont,
    DataColor,
    TotalValueColor,
    DataFont,
    GridLineColor,
    DimPanelColor,
    DimPanelFont,
    DimPanelLines,
    ColorSchema,
    VisualStyle,
    WordWrap,
    LowestSubLevelNode,
    FormatNulls,
    ShowColorHint,
    ShowPivotControlButton,
    PivotVisible,
    PivotWidth,
    ShowPopups,
    ShowExtraAttributes,
    ShowSummarySettings,
    ShowDimensionSettings,
    ShowMoreIconsButton,
    EditOnDoubleClick,
    ShowIcons,
    ShowAbsentTuples,
};

class TVisualSettings {
public:
    // Defaults: colours the system button face (data and total cells the tool-tip
    // background); fonts the application font (CaptionFont bold). Grid: the control the
    // values are passed to, or null for a detached copy.
    explicit TVisualSettings(TKorvaneGrid* grid = nullptr);
    TVisualSettings(const TVisualSettings&) = delete;
    TVisualSettings& operator=(const TVisualSettings&) = delete;

    // Every property of Source set here through its setter (so a bound copy applies them).
    void Assign(const TVisualSettings& source);
    TKorvaneGrid* Grid() const { return FGrid; }

    // Background of the control, the cell grid and the three strips; the corner panel repaints.
    QColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(const QColor& value);
    // The cell grid's dimension captions.
    QColor CaptionColor() const { return FCaptionColor; }
    void SetCaptionColor(const QColor& value);
    const QFont& CaptionFont() const { return FCaptionFont; }
    void SetCaptionFont(const QFont& value);
    // Member labels and headers; subtotal labels.
    QColor LabelColor() const { return FLabelColor; }
    void SetLabelColor(const QColor& value);
    QColor LabelSumColor() const { return FLabelSumColor; }
    void SetLabelSumColor(const QColor& value);
    const QFont& LabelFont() const { return FLabelFont; }
    void SetLabelFont(const QFont& value);
    // Data cells; a new DataColor also becomes TotalValueColor when the two were equal.
    QColor DataColor() const { return FDataColor; }
    void SetDataColor(const QColor& value);
    QColor TotalValueColor() const { return FTotalValueColor; }
    void SetTotalValueColor(const QColor& value);
    const QFont& DataFont() const { return FDataFont; }
    void SetDataFont(const QFont& value);
    // Lines between data cells.
    QColor GridLineColor() const { return FGridLineColor; }
    void SetGridLineColor(const QColor& value);
    // The corner panel and every dimension panel; captions are drawn in DimPanelFont made bold.
    QColor DimPanelColor() const { return FDimPanelColor; }
    void SetDimPanelColor(const QColor& value);
    const QFont& DimPanelFont() const { return FDimPanelFont; }
    void SetDimPanelFont(const QFont& value);
    // Caption lines per dimension panel; a value below 1 is ignored. Recomputes the panel
    // height.
    int DimPanelLines() const { return FDimPanelLines; }
    void SetDimPanelLines(int value);
    // Direction of the hover heat map.
    TkvcColorSchema ColorSchema() const { return FColorSchema; }
    void SetColorSchema(TkvcColorSchema value);
    // vsXP paints the dimension panels and the fixed cells with a gradient.
    TkvVisualStyle VisualStyle() const { return FVisualStyle; }
    void SetVisualStyle(TkvVisualStyle value);
    // The TGridInfo's word wrap of row labels; the cell grid's row heights follow.
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);
    // The deepest column header level shown (the TGridInfo's).
    TSubLevelNodeType LowestSubLevelNode() const { return FLowestSubLevelNode; }
    void SetLowestSubLevelNode(TSubLevelNodeType value);
    // Empty data cells formatted as 0 (the cell grid's and the TGridInfo's).
    bool FormatNulls() const { return FFormatNulls; }
    void SetFormatNulls(bool value);
    // Heat map on hover.
    bool ShowColorHint() const { return FShowColorHint; }
    void SetShowColorHint(bool value);
    // Shows the toggle button in the grid's top-left corner; when shown, its pressed state and
    // hint follow PivotVisible.
    bool ShowPivotControlButton() const { return FShowPivotControlButton; }
    void SetShowPivotControlButton(bool value);
    // Shows or hides the filter strip, the row strip and the top strip (corner panel and column
    // strip). Becoming visible rebuilds the dimension panels from the current layout.
    bool PivotVisible() const { return FPivotVisible; }
    void SetPivotVisible(bool value);
    // Width of every dimension panel, of the row strip (plus its 2-pixel bevel) and of the
    // corner panel; a negative value counts as 0.
    int PivotWidth() const { return FPivotWidth; }
    void SetPivotWidth(int value);
    // The cell grid's context menus.
    bool ShowPopups() const { return FShowPopups; }
    void SetShowPopups(bool value);
    // Member attributes in the cell grid's hints.
    bool ShowExtraAttributes() const { return FShowExtraAttributes; }
    void SetShowExtraAttributes(bool value);
    // Visibility of the corner's summaries, dimension-map and pivot-states buttons; the visible
    // ones are packed from the left.
    bool ShowSummarySettings() const { return FShowSummarySettings; }
    void SetShowSummarySettings(bool value);
    bool ShowDimensionSettings() const { return FShowDimensionSettings; }
    void SetShowDimensionSettings(bool value);
    // Read back from the button when bound.
    bool ShowMoreIconsButton() const;
    void SetShowMoreIconsButton(bool value);
    // Double-clicking a data cell opens the fact-table editor; the control's Editable.
    bool EditOnDoubleClick() const { return FEditOnDoubleClick; }
    void SetEditOnDoubleClick(bool value);
    // Header and caption glyphs of the cell grid.
    bool ShowIcons() const { return FShowIcons; }
    void SetShowIcons(bool value);
    // The TGridInfo's ShowAbsentTuples (labels of empty cells too).
    bool ShowAbsentTuples() const { return FShowAbsentTuples; }
    void SetShowAbsentTuples(bool value);

private:
    // Applies the stored values, such as the button visibility that ShowMoreIconsButton reads
    // back from the button.
    friend class TKorvaneGrid;
    void changed(TVisualProperty property);

    TKorvaneGrid* FGrid;
    QColor FBackgroundColor;
    QColor FCaptionColor;
    QFont FCaptionFont;
    QColor FLabelColor;
    QColor FLabelSumColor;
    QFont FLabelFont;
    QColor FDataColor;
    QColor FTotalValueColor;
    QFont FDataFont;
    QColor FGridLineColor;
    QColor FDimPanelColor;
    QFont FDimPanelFont;
    int FDimPanelLines = 1;
    TkvcColorSchema FColorSchema = kvcHighestIsHot;
    TkvVisualStyle FVisualStyle = vsNormal;
    bool FWordWrap = false;
    TSubLevelNodeType FLowestSubLevelNode = ltSubFunction;
    bool FFormatNulls = false;
    bool FShowColorHint = true;
    bool FShowPivotControlButton = true;
    bool FPivotVisible = true;
    int FPivotWidth = 150;
    bool FShowPopups = true;
    bool FShowExtraAttributes = true;
    bool FShowSummarySettings = true;
    bool FShowDimensionSettings = true;
    bool FShowMoreIconsButton = true;
    bool FEditOnDoubleClick = false;
    bool FShowIcons = true;
    bool FShowAbsentTuples = false;
};

} // namespace kv
