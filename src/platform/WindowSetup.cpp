#include "platform/WindowSetup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <algorithm>
#include <tuple>
#include <vector>

namespace platform {

namespace {

struct Slot {
    int row, column, rows, index;
    QLayoutItem* item;
};

// Reading order of a grid: by row, but an item that spans several rows (a
// list beside two fields, a button column beside two frames) comes after
// the items to its left in all of those rows.
bool ReadBefore(const Slot& a, const Slot& b)
{
    const bool rowsOverlap = a.row < b.row + b.rows && b.row < a.row + a.rows;
    if (rowsOverlap && a.column != b.column)
        return a.column < b.column;
    return std::tie(a.row, a.column, a.index) < std::tie(b.row, b.column, b.index);
}

std::vector<Slot> InReadingOrder(std::vector<Slot> rest)
{
    std::vector<Slot> out;
    while (!rest.empty()) {
        // The first item that no other one reads before; (row, column) when
        // the rule goes round in a circle.
        auto first = std::find_if(rest.begin(), rest.end(), [&](const Slot& x) {
            return std::none_of(rest.begin(), rest.end(), [&](const Slot& y) { return &x != &y && ReadBefore(y, x); });
        });
        if (first == rest.end())
            first = std::min_element(rest.begin(), rest.end(), [](const Slot& a, const Slot& b) {
                return std::tie(a.row, a.column, a.index) < std::tie(b.row, b.column, b.index);
            });
        out.push_back(*first);
        rest.erase(first);
    }
    return out;
}

// The widgets that take the Tab key, in the order the layouts place them.
void CollectInLayoutOrder(QLayout* layout, std::vector<QWidget*>& out)
{
    std::vector<Slot> placed;
    auto* grid = qobject_cast<QGridLayout*>(layout);
    auto* form = qobject_cast<QFormLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        int row = 0, column = i, rowSpan = 1, columnSpan = 1;
        if (grid)
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (form) {
            QFormLayout::ItemRole role;
            form->getItemPosition(i, &row, &role);
            column = int(role);
            rowSpan = 1;
        }
        placed.push_back({row, column, std::max(rowSpan, 1), i, layout->itemAt(i)});
    }
    placed = InReadingOrder(std::move(placed));
    for (const Slot& s : placed) {
        if (QLayout* inner = s.item->layout()) {
            CollectInLayoutOrder(inner, out);
        } else if (QWidget* w = s.item->widget()) {
            if (auto* edit = qobject_cast<QLineEdit*>(w); edit && edit->isReadOnly())
                edit->setFocusPolicy(Qt::ClickFocus);
            if (w->focusPolicy() & Qt::TabFocus)
                out.push_back(w);
            else if (w->layout())
                CollectInLayoutOrder(w->layout(), out);
        }
    }
}

// A button that disables itself (the ISDN test's "Connetti") passes the focus
// on as if Tab had been pressed: to the next control of the window, and a text
// field then selects all its text, so the next key would overwrite it. The
// focus goes instead to the next enabled button of the same group (the test's
// "Disconnetti"), or to the window itself, once the click handler has set the
// buttons as it wants them.
void FocusAfterDisabledButton(const QPointer<QAbstractButton>& from, const QPointer<QWidget>& window)
{
    if (!from || !window || from->isEnabled() || (QApplication::focusWidget() &&
                                                  QApplication::focusWidget()->window() != window))
        return;
    QWidget* w = from->nextInFocusChain();
    for (int guard = 0; w && w != from && guard < 500; ++guard, w = w->nextInFocusChain()) {
        auto* next = qobject_cast<QPushButton*>(w);
        if (next && next->parentWidget() == from->parentWidget() && next->isEnabled() && next->isVisible() &&
            (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    window->setFocus(Qt::OtherFocusReason);
}

// A console box takes Tab for itself (the router's menus go up a level on
// TAB): Ctrl+Tab and Ctrl+Shift+Tab leave it, as in every Qt text editor.
class ConsoleTabKeys : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        const bool back = key->key() == Qt::Key_Backtab ||
                          (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
        if (!(key->modifiers() & Qt::ControlModifier) || (key->key() != Qt::Key_Tab && !back))
            return false;
        auto* console = qobject_cast<QPlainTextEdit*>(o);
        if (!console || console->tabChangesFocus())
            return false;
        QWidget* w = back ? console->previousInFocusChain() : console->nextInFocusChain();
        for (int guard = 0; w && w != console && guard < 500; ++guard) {
            if (w->window() == console->window() && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
                w->isVisible()) {
                w->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                return true;
            }
            w = back ? w->previousInFocusChain() : w->nextInFocusChain();
        }
        return true;
    }
};

void InstallKeyboardGuards()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto* consoleKeys = new ConsoleTabKeys;
    consoleKeys->setParent(qApp);
    qApp->installEventFilter(consoleKeys);
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
        auto* button = qobject_cast<QAbstractButton*>(old);
        if (!button || button->isEnabled() || !now || now->window() != button->window())
            return;
        if (auto* edit = qobject_cast<QLineEdit*>(now))
            edit->deselect();
        QTimer::singleShot(0, button->window(), [from = QPointer<QAbstractButton>(button),
                                                 window = QPointer<QWidget>(button->window())] {
            FocusAfterDisabledButton(from, window);
        });
    });
}

class DialogKeys : public QObject {
public:
    DialogKeys(QWidget* window, QAbstractButton* def, QAbstractButton* cancel)
        : QObject(window), window_(window), default_(def), cancel_(cancel)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != window_ || e->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QAbstractButton* target = focused && focused->window() == window_ ? focused : default_.data();
            if (target && target->isEnabled() && target->isVisible()) {
                target->click();
                return true;
            }
        } else if (key->key() == Qt::Key_Escape) {
            if (cancel_ && cancel_->isEnabled())
                cancel_->click();
            else
                window_->close();
            return true;
        }
        return false;
    }

private:
    QWidget* window_;
    QPointer<QAbstractButton> default_, cancel_;
};

} // namespace

void SetTabOrderFromLayout(QWidget* window)
{
    InstallKeyboardGuards();
    if (!window->layout())
        return;
    std::vector<QWidget*> order;
    CollectInLayoutOrder(window->layout(), order);
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void SetDialogKeys(QWidget* window, QAbstractButton* defaultButton, QAbstractButton* cancelButton)
{
    new DialogKeys(window, defaultButton, cancelButton);
    // The dialog opens with its default button focused, so Enter presses it.
    if (defaultButton)
        defaultButton->setFocus(Qt::OtherFocusReason);
}

int LineEditWidthFor(const QLineEdit* box, const QString& text)
{
    // What QLineEdit itself adds around its text: its inner margin of 2
    // pixels a side, the text margins, one pixel for the cursor, the frame.
    const QMargins m = box->textMargins();
    const int inner = box->fontMetrics().horizontalAdvance(text) + 2 * 2 + m.left() + m.right() + 1;
    QStyleOptionFrame opt;
    opt.initFrom(box);
    opt.rect = box->rect();
    opt.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    return box->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(inner, box->fontMetrics().height()), box)
        .width();
}

void FitToTexts(QLineEdit* box, const QStringList& texts, TextShown shown)
{
    int width = 0;
    for (const QString& t : texts)
        width = std::max(width, LineEditWidthFor(box, t));
    box->setMinimumWidth(width);
    // setText leaves the cursor at the end, and a text wider than the box
    // shows its end ("'erifica parametri corretta"): a status shows its start.
    auto show = [box, shown](const QString& text) {
        box->setCursorPosition(shown == ShowTextStart ? 0 : int(text.size()));
        box->setToolTip(text.trimmed().isEmpty() ? QString() : text);
    };
    QObject::connect(box, &QLineEdit::textChanged, box, [box, show](const QString& text) {
        if (!box->hasFocus())
            show(text);
    });
    show(box->text());
}

} // namespace platform
