// TVisualSettings of the pivot grid control: the defaults, where each property goes, the total
// colour following the data colour, a detached copy written back, and the XP look of the
// dimension panels.
#include "pivotfixture.h"

#include <QImage>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace kv;
using namespace kv::test;

TEST(PivotVisualSettings, DefaultsReachTheParts) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    const TVisualSettings& vs = kg.VisualSettings();
    // The expected colours are read from the running application, so the test holds under any
    // desktop palette.
    const QPalette pal = QApplication::palette();
    const QColor face = pal.color(QPalette::Button);
    const QColor tip = pal.color(QPalette::ToolTipBase);
    EXPECT_EQ(vs.BackgroundColor(), face);
    EXPECT_EQ(vs.CaptionColor(), face);
    EXPECT_EQ(vs.LabelColor(), face);
    EXPECT_EQ(vs.LabelSumColor(), face);
    EXPECT_EQ(vs.GridLineColor(), face);
    EXPECT_EQ(vs.DimPanelColor(), face);
    EXPECT_EQ(vs.DataColor(), tip);
    EXPECT_EQ(vs.TotalValueColor(), tip);
    EXPECT_TRUE(vs.CaptionFont().bold());
    EXPECT_EQ(vs.DimPanelLines(), 1);
    EXPECT_EQ(vs.ColorSchema(), kvcHighestIsHot);
    EXPECT_EQ(vs.VisualStyle(), vsNormal);
    EXPECT_FALSE(vs.WordWrap());
    EXPECT_EQ(vs.LowestSubLevelNode(), ltSubFunction);
    EXPECT_FALSE(vs.FormatNulls());
    EXPECT_TRUE(vs.ShowColorHint());
    EXPECT_TRUE(vs.ShowPivotControlButton());
    EXPECT_TRUE(vs.PivotVisible());
    EXPECT_EQ(vs.PivotWidth(), 150);
    EXPECT_TRUE(vs.ShowPopups());
    EXPECT_TRUE(vs.ShowExtraAttributes());
    EXPECT_TRUE(vs.ShowSummarySettings());
    EXPECT_TRUE(vs.ShowDimensionSettings());
    EXPECT_TRUE(vs.ShowMoreIconsButton());
    EXPECT_FALSE(vs.EditOnDoubleClick());
    EXPECT_TRUE(vs.ShowIcons());
    EXPECT_FALSE(vs.ShowAbsentTuples());

    // The settings object could hold a default without passing it on, so the same values are now
    // read from the parts that use them.
    const TInternalGrid& g = kg.InternalGrid();
    EXPECT_EQ(g.Color(), face);
    EXPECT_EQ(g.DataColor(), tip);
    EXPECT_EQ(g.TotalValueColor(), tip);
    EXPECT_TRUE(g.CaptionFont().bold());
    EXPECT_EQ(kg.DefaultColWidth(), 64);
    EXPECT_EQ(g.DefaultColWidth(), 64);
    EXPECT_EQ(kg.Options(), kDefaultGridOptions);
    EXPECT_TRUE(kg.DefaultDrawing());
    EXPECT_EQ(kg.RowPivot().DimPanels()[0]->Color(), face);
    EXPECT_EQ(kg.AggPanel().Color(), face);
}

// The cases share one control and run in order, each leaving its value behind. Some rely on that:
// TotalValueColor expects the data colour to be still red from the DataColor case, and Editable
// needs the true set by EditOnDoubleClick. Reordering or removing rows can break later ones or
// leave them checking nothing.
TEST(PivotVisualSettings, EachPropertyGoesWhereItActs) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    TVisualSettings& vs = kg.VisualSettings();
    const TInternalGrid& g = kg.InternalGrid();
    const TGridInfo& info = kg.GridInfo();
    const QColor red(200, 30, 30);
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPointSize(11);
    // Would also be true for strips without panels; the fixture's default layout has three row,
    // one column and two filter panels, so the test function really runs.
    const auto allPanels = [&](const std::function<bool(const TDimPivotPanel&)>& test) {
        for (TPivotPanelStyle s : {psRows, psColumns, psPages})
            for (const TDimPivotPanel* panel : kg.PivotPanel(s).DimPanels())
                if (!test(*panel))
                    return false;
        return true;
    };
    const struct {
        const char* name;
        std::function<void()> set;
        std::function<bool()> applied;
    } cases[] = {
        {"BackgroundColor", [&] { vs.SetBackgroundColor(red); },
         [&] {
             // The colour has to arrive in the inner grid and also in the palettes of the control
             // and its three strips.
             return g.Color() == red && kg.palette().color(QPalette::Window) == red &&
                    kg.RowPivot().palette().color(QPalette::Window) == red &&
                    kg.PagePivot().palette().color(QPalette::Window) == red &&
                    kg.ColPivot().palette().color(QPalette::Window) == red;
         }},
        {"CaptionColor", [&] { vs.SetCaptionColor(red); }, [&] { return g.CaptionColor() == red; }},
        {"CaptionFont", [&] { vs.SetCaptionFont(serif); },
         [&] { return g.CaptionFont() == serif; }},
        {"LabelColor", [&] { vs.SetLabelColor(red); }, [&] { return g.LabelColor() == red; }},
        {"LabelSumColor", [&] { vs.SetLabelSumColor(red); },
         [&] { return g.LabelSumColor() == red; }},
        {"LabelFont", [&] { vs.SetLabelFont(serif); }, [&] { return g.LabelFont() == serif; }},
        {"DataColor", [&] { vs.SetDataColor(red); },
         [&] { return g.DataColor() == red && g.TotalValueColor() == red; }},
        {"TotalValueColor", [&] { vs.SetTotalValueColor(Qt::green); },
         [&] { return g.TotalValueColor() == QColor(Qt::green) && g.DataColor() == red; }},
        {"DataFont", [&] { vs.SetDataFont(serif); }, [&] { return g.DataFont() == serif; }},
        {"GridLineColor", [&] { vs.SetGridLineColor(red); },
         [&] { return g.GridLineColor() == red; }},
        {"DimPanelColor", [&] { vs.SetDimPanelColor(red); },
         [&] {
             // The AggPanel is not among the strips' dimension panels, so allPanels does not reach
             // it and it is checked separately.
             return kg.AggPanel().Color() == red &&
                    allPanels([&](const TDimPivotPanel& p) { return p.Color() == red; });
         }},
        {"DimPanelFont", [&] { vs.SetDimPanelFont(serif); },
         [&] {
             return kg.AggPanel().font() == serif && kg.RowPivot().font() == serif &&
                    kg.PagePivot().font() == serif;
         }},
        {"ColorSchema", [&] { vs.SetColorSchema(kvcHighestIsCold); },
         [&] {
             // The schema is kept in two places, the inner grid and the grid info, and one setter
             // has to update both.
             return g.ColorSchema() == kvcHighestIsCold && info.ColorSchema() == kvcHighestIsCold;
         }},
        {"VisualStyle", [&] { vs.SetVisualStyle(vsXP); }, [&] { return g.VisualStyle() == vsXP; }},
        {"WordWrap", [&] { vs.SetWordWrap(true); }, [&] { return info.WordWrap(); }},
        {"LowestSubLevelNode", [&] { vs.SetLowestSubLevelNode(ltFunction); },
         [&] { return info.LowestSubLevelNode() == ltFunction; }},
        {"FormatNulls", [&] { vs.SetFormatNulls(true); },
         [&] { return g.FormatNulls() && info.FormatNulls(); }},
        {"ShowColorHint", [&] { vs.SetShowColorHint(false); }, [&] { return !g.ShowColorHint(); }},
        {"ShowPopups", [&] { vs.SetShowPopups(false); }, [&] { return !g.ShowPopups(); }},
        {"ShowExtraAttributes", [&] { vs.SetShowExtraAttributes(false); },
         [&] { return !g.ShowExtraAttributes(); }},
        {"ShowIcons", [&] { vs.SetShowIcons(false); }, [&] { return !g.ShowIcons(); }},
        {"ShowAbsentTuples", [&] { vs.SetShowAbsentTuples(true); },
         [&] { return info.ShowAbsentTuples(); }},
        {"EditOnDoubleClick", [&] { vs.SetEditOnDoubleClick(true); },
         [&] { return kg.Editable(); }},
        {"Editable", [&] { kg.SetEditable(false); }, [&] { return !vs.EditOnDoubleClick(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        // Lets notifications queued by the setter be handled before the result is read.
        Flush();
        EXPECT_TRUE(c.applied());
    }
}

// Setting the data colour carries the total colour along only if the two were equal before. After
// the first call both are a; once the total is b they differ, so changing the data colour to c
// leaves b alone.
TEST(PivotVisualSettings, TheTotalColourFollowsOnlyWhileEqual) {
    TVisualSettings vs; // detached
    const QColor a(10, 20, 30), b(40, 50, 60), c(70, 80, 90);
    vs.SetDataColor(a);
    EXPECT_EQ(vs.TotalValueColor(), a);
    vs.SetTotalValueColor(b);
    vs.SetDataColor(c);
    EXPECT_EQ(vs.DataColor(), c);
    EXPECT_EQ(vs.TotalValueColor(), b);
}

TEST(PivotVisualSettings, ADetachedCopyIsWrittenBackWithAssign) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    TVisualSettings copy;
    copy.Assign(kg.VisualSettings());
    // Assign copies the values but not the link to a control, which is why the setters below
    // change nothing on screen.
    EXPECT_EQ(copy.Grid(), nullptr);
    copy.SetDataColor(QColor(1, 2, 3));
    // Has to come after SetDataColor: the two colours may still be equal in the copy, and the data
    // colour would then overwrite a total set to the same value earlier.
    copy.SetTotalValueColor(QColor(4, 5, 6));
    copy.SetPivotWidth(100);
    copy.SetShowSummarySettings(false);
    copy.SetPivotVisible(false);
    // Nothing reached the control yet.
    EXPECT_NE(kg.InternalGrid().DataColor(), QColor(1, 2, 3));
    // Establishes that the strip starts out visible, so that finding it invisible after the
    // write-back proves something.
    EXPECT_TRUE(kg.RowPivot().isVisible());

    kg.VisualSettings().Assign(copy);
    Flush();
    EXPECT_EQ(kg.InternalGrid().DataColor(), QColor(1, 2, 3));
    EXPECT_EQ(kg.InternalGrid().TotalValueColor(), QColor(4, 5, 6));
    EXPECT_EQ(kg.PivotWidth(), 100);
    // The strip is 2 pixels wider than its panels: 100 + 2.
    EXPECT_EQ(kg.RowPivot().width(), 102);
    // isHidden() asks whether the tool itself was hidden; isVisible() would also be false merely
    // because a parent is not shown.
    EXPECT_TRUE(kg.AggPanel().SumTool().isHidden());
    EXPECT_FALSE(kg.RowPivot().isVisible());
    EXPECT_FALSE(kg.PivotControlButton().isChecked());
}

TEST(PivotVisualSettings, TheXPStylePaintsDimensionPanelsWithAGradient) {
    TPivotFixture f;
    TKorvaneGrid& kg = *f.kg;
    // Mid-range red leaves room both ways: about 60 at half strength and about 192 at 1.6 times,
    // neither clipped at 0 or 255.
    const QColor color(120, 140, 160);
    kg.VisualSettings().SetDimPanelColor(color);
    // A one-point font keeps the caption tiny, so the sampled pixels show background and not
    // letters.
    kg.VisualSettings().SetDimPanelFont(QFont(QStringLiteral("DejaVu Sans"), 1));
    TDimPivotPanel& panel = *kg.PagePivot().DimPanels()[0];
    // Away from the caption, the button and the edges.
    const int x = panel.width() - 6;
    // grab() paints the panel at once into a pixmap, so no queued paint event has to be handled
    // first. The flat style must give exactly the set colour near the top and near the bottom.
    QImage flat = panel.grab().toImage();
    EXPECT_EQ(QColor(flat.pixel(x, 3)), color);
    EXPECT_EQ(QColor(flat.pixel(x, panel.height() - 3)), color);

    kg.VisualSettings().SetVisualStyle(vsXP);
    QImage xp = panel.grab().toImage();
    // Sampled 10 pixels further left than in the flat image, at one x for both points, so the
    // difference between them comes from the vertical gradient.
    const QColor top(xp.pixel(x - 10, 2)), bottom(xp.pixel(x - 10, panel.height() - 3));
    // Only the direction is tested, darker than the set colour above and lighter below, so small
    // changes to the gradient's factors do not fail the test.
    EXPECT_LT(top.red(), color.red());    // about 0.5 x near the top
    EXPECT_GT(bottom.red(), color.red()); // about 1.6 x near the bottom
    EXPECT_LT(top.blue(), bottom.blue());
}
