#pragma once
// The sheet an export is laid out on: paper, orientation, margins, the page header and footer,
// and the macro list that header and footer texts refer to. Every length is in the units of
// the exporter that owns the page.

#include "export/exporttypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv {

// A page margin used until one is set.
inline constexpr double DefaultMarginSize = 20;
// The paper index of a size given by width and height rather than by a known paper.
inline constexpr int kCustomPaperIndex = 256;
// The paper index of A4, used when no printer tells another.
inline constexpr int kA4PaperIndex = 9;

// Known papers by index: their name and size in millimetres (portrait). False for an unknown
// index (the custom size included).
bool PaperSizeMM(int paperIndex, double& width, double& height, QString* name = nullptr);
// The known paper of a size in millimetres (either orientation, within half a millimetre), or
// kCustomPaperIndex.
int PaperIndexOfSize(double widthMM, double heightMM);
// The default paper of the default printer, or A4 without a printer (or without a GUI
// application, as in velmora-cube).
int DefaultPaperIndex();

// Announces changes through OnChange, held back while an update is open. EndUpdate of the
// outermost update always announces.
class TkvChangeNotifier {
public:
    std::function<void()> OnChange;
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

protected:
    void Changed();

private:
    int FUpdateCount = 0;
};

// Names and values of the macros of header and footer texts.
class TkvMacros {
public:
    void Clear();
    // The index of Name without regard to case, or -1.
    int IndexOfName(const QString& name) const;
    int Count() const { return static_cast<int>(FNames.size()); }
    const QString& GetName(int index) const { return FNames.at(static_cast<size_t>(index)); }
    const QString& GetValue(int index) const { return FValues.at(static_cast<size_t>(index)); }
    // The value of Name, empty when there is none.
    QString GetValue(const QString& name) const;
    // Replaces the value of Name or appends the pair.
    void SetValue(const QString& name, const QString& value);

private:
    std::vector<QString> FNames;
    std::vector<QString> FValues;
};

class TkvPageMargins : public TkvChangeNotifier {
public:
    // 0 Left, 1 Top, 2 Right, 3 Bottom.
    double Get(int index) const { return FValues[index & 3]; }
    void Set(int index, double value);
    double Left() const { return FValues[0]; }
    double Top() const { return FValues[1]; }
    double Right() const { return FValues[2]; }
    double Bottom() const { return FValues[3]; }
    void SetLeft(double v) { Set(0, v); }
    void SetTop(double v) { Set(1, v); }
    void SetRight(double v) { Set(2, v); }
    void SetBottom(double v) { Set(3, v); }
    void Assign(const TkvPageMargins& source);

private:
    double FValues[4] = {DefaultMarginSize, DefaultMarginSize, DefaultMarginSize,
                         DefaultMarginSize};
};

// One header or footer.
class TkvColontitle : public TkvChangeNotifier {
public:
    TkvColontitle();

    double Margin() const { return FMargin; }
    void SetMargin(double value);
    const TkvFont& Font() const { return FFont; }
    void SetFont(const TkvFont& font);
    // The lines of the text.
    const QStringList& Text() const { return FText; }
    void SetText(const QStringList& lines);
    // The lines joined with CR LF, without a final line break.
    QString ShortText() const;
    // Replaces the text: Text is split at CR LF, CR and LF.
    void SetShortText(const QString& text);
    // The value set, else whether there is any text.
    bool Visible() const;
    void SetVisible(bool value);
    TkvColontitleValues AssignedValues() const { return FAssigned; }
    // Copies the margin and the text, the visibility and the font only where Source set them.
    void Assign(const TkvColontitle& source);

private:
    double FMargin = 0;
    TkvFont FFont;
    QStringList FText;
    bool FVisible = false;
    TkvColontitleValues FAssigned = 0;
};

enum TkvOrientation : uint8_t { poPortrait, poLandscape };

// The sheet of paper. Changes of the margins, the header and the footer are announced as
// changes of the page.
class TkvPage : public TkvChangeNotifier {
public:
    // The default paper of the default printer, its size in millimetres unless it is custom.
    TkvPage();
    TkvPage(const TkvPage&) = delete;
    TkvPage& operator=(const TkvPage&) = delete;

    int PaperIndex() const { return FPaperIndex; }
    void SetPaperIndex(int value);
    // The known paper's name; empty for the custom size.
    QString PaperName() const;
    TkvOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TkvOrientation value);
    // The paper's portrait width and height.
    double Width() const { return FWidth; }
    double Height() const { return FHeight; }
    void SetWidth(double value);
    void SetHeight(double value);
    TkvPageMargins& Margins() { return FMargins; }
    const TkvPageMargins& Margins() const { return FMargins; }
    TkvColontitle& Header() { return FHeader; }
    const TkvColontitle& Header() const { return FHeader; }
    TkvColontitle& Footer() { return FFooter; }
    const TkvColontitle& Footer() const { return FFooter; }
    // The printable rectangle of the sheet as it lies (landscape swaps width and height).
    TkvRect ClipRect() const;
    // Copies paper, orientation, size, margins, header and footer in one change.
    void Assign(const TkvPage& source);

private:
    int FPaperIndex = kA4PaperIndex;
    TkvOrientation FOrientation = poPortrait;
    double FWidth = 0;
    double FHeight = 0;
    TkvPageMargins FMargins;
    TkvColontitle FHeader;
    TkvColontitle FFooter;
};

} // namespace kv
