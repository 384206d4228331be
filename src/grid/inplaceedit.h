#pragma once
// TMyInplaceEdit: the one-line editor a grid places over its current cell. It belongs to the
// grid's viewport; keys that navigate the grid are passed on to the grid, modifying keys are
// allowed only while the grid says the cell may be modified, and the cell's edit mask is a Qt
// input mask (characters it rejects beep).

#include <QLineEdit>

namespace kv {

class TCustomInternalGrid;

class TMyInplaceEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TMyInplaceEdit(TCustomInternalGrid* grid);

    TCustomInternalGrid* Grid() const { return FGrid; }
    // Replaces the mask and the text; the text ends up unselected with the cursor at its end.
    void Load(const QString& text, const QString& mask);
    // Number of keys refused since the editor was created (a refused key also beeps).
    int RefusedKeys() const { return FRefusedKeys; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    bool PassesToGrid(const QKeyEvent* event) const;
    bool IsModifyingKey(const QKeyEvent* event) const;
    void Refuse();

    TCustomInternalGrid* FGrid;
    int FRefusedKeys = 0;
};

} // namespace kv
