#pragma once
// TAttributesHintWindow: the hint of the pivot cell grid that shows a cell's comment and its
// member's attributes. The text is plain (member names, attributes and comments come from data
// and are never read as markup). Clicking the hint pins it: it becomes a window whose memo can
// take the focus, so that its text can be selected and copied; hiding unpins it.

#include <QFrame>
#include <QStringList>

class QPlainTextEdit;

namespace kv {

class TAttributesHintWindow : public QFrame {
    Q_OBJECT

public:
    explicit TAttributesHintWindow(QWidget* parent);

    // Shows Lines at GlobalPos: width = widest line + 30, height = text height x lines + 10.
    void ShowLines(const QStringList& lines, const QPoint& globalPos);
    // Hides and unpins.
    void HideHint();
    bool Pinned() const { return FPinned; }
    // Pins the shown hint (what a click on it does).
    void Pin();
    QPlainTextEdit* Memo() const { return FMemo; }
    QStringList Lines() const { return FLines; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWindowMode(bool pinned);

    QPlainTextEdit* FMemo;
    QStringList FLines;
    bool FPinned = false;
};

} // namespace kv
