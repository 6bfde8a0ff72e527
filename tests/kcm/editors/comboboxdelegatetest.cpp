// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "comboboxdelegate.h"
#include "activewindow.h"
#include "expressionadapter.h"
#include "tablemodel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>

#include <memory>

namespace {
using ExpressionModel = TableModel<Expression, ExpressionAdapter>;

// Tests the combo box delegate in a real, editable table of three expressions: which choices its
// editors offer, when a choice reaches the model, and how idle cells are painted. init() builds a
// fresh model, tester and view for each run, and openEditor() starts editing through the view, so
// commits and refills take the usual path between editor, delegate and model. A choice is stored
// as its row number in the list, which is why the tests compare plain integers. The painting test
// swaps in a style that records draw requests.
Expression expression(Expression::ExpressionType type, Expression::OperatorType op, const QString &value)
{
    Expression e;
    e.setType(type);
    e.setOperatorType(op);
    e.setValue(value);
    return e;
}

// Records what the delegate asks the style to draw, and fills a drawn combo box with its
// button brush so that the colour can also be read back from a rendered image.
class RecordingStyle : public QProxyStyle
{
public:
    // One combo box the style was asked to draw: where, with which text, and in which button
    // colour.
    struct Drawn
    {
        QRect rect;
        QString text;
        QBrush button;
    };
    // Both lists grow with each paint, so a test clears them before the paint it wants to examine.
    QVector<Drawn> boxes;
    QStringList labels;

    // Painting methods are const, so recording has to cast that away.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter, const QWidget *widget) const override
    {
        if (control == CC_ComboBox) {
            // The cast yields null when the option is not a combo box option; drawing then falls
            // through to the base style.
            const auto *box = qstyleoption_cast<const QStyleOptionComboBox *>(option);
            if (box) {
                // The Active group is read whether or not the window is active. The delegate
                // therefore has to place the colour it wants there, even for an inactive window.
                const_cast<RecordingStyle *>(this)->boxes.append({box->rect, box->currentText, box->palette.brush(QPalette::Active, QPalette::Button)});
                painter->fillRect(box->rect, box->palette.brush(QPalette::Active, QPalette::Button));
                // Skips the base style, whose frame and arrow would otherwise paint over the flat
                // fill that the test samples.
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    // Notes the label and still lets the base style draw it, so the text does appear in the
    // rendered image.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == CE_ComboBoxLabel) {
            if (const auto *box = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
                const_cast<RecordingStyle *>(this)->labels.append(box->currentText);
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The list view is a child of the popup, so it counts as visible only while the popup is open.
bool popupShown(QComboBox *combo)
{
    return combo->view()->isVisible();
}
} // namespace

Q_DECLARE_METATYPE(ComboBoxDelegate::DataType)

class ComboBoxDelegateTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ExpressionModel> model;
    // Aborts the run if an edit makes the model break the item model contract.
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QTableView> view;
    // Owned by the view through their parent argument; setting a delegate on a column does not
    // transfer ownership.
    ComboBoxDelegate *typeDelegate = nullptr;
    ComboBoxDelegate *operatorDelegate = nullptr;

    // Opens the cell's editor through the view and returns it. The result is null if no editor
    // opened or it is not a combo box, so callers check it before use.
    QComboBox *openEditor(int row, int column)
    {
        const QModelIndex index = model->index(row, column);
        view->setCurrentIndex(index);
        view->edit(index);
        return qobject_cast<QComboBox *>(view->indexWidget(index));
    }

private Q_SLOTS:
    // The starting rows are ATTRS (choice 11), KERNEL (4) and TAGS (13), and only the middle one
    // uses "!=". The numbers expected in the tests below follow from these.
    void init()
    {
        model = std::make_unique<ExpressionModel>(QList<Expression>{
            expression(Expression::ExpressionType::Attrs, Expression::OperatorType::EqualOperatorType, QStringLiteral("0951")),
            expression(Expression::ExpressionType::Kernel, Expression::OperatorType::NotEqualOperatorType, QStringLiteral("sd*")),
            expression(Expression::ExpressionType::Tags, Expression::OperatorType::EqualOperatorType, QStringLiteral("seat")),
        });
        // Without this the cells would refuse an editor and openEditor() would return null.
        model->setEditable(true);
        tester = std::make_unique<QAbstractItemModelTester>(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        view = std::make_unique<QTableView>();
        view->setModel(model.get());
        typeDelegate = new ComboBoxDelegate(ComboBoxDelegate::ExpressionType, view.get());
        operatorDelegate = new ComboBoxDelegate(ComboBoxDelegate::OperatorType, view.get());
        // Column 0 holds the type and column 2 the operator; the remaining columns keep the
        // default delegate.
        view->setItemDelegateForColumn(0, typeDelegate);
        view->setItemDelegateForColumn(2, operatorDelegate);
        view->resize(500, 200);
        // Key presses need an active window, and the painting test expects the active colours at
        // first.
        QVERIFY(activate(view.get()));
    }

    // The view goes first, taking its delegates and any open editor with it, so nothing still uses
    // the model when that is destroyed.
    void cleanup()
    {
        view.reset();
        tester.reset();
        model.reset();
    }

    void choices_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("expected");
        // The order is part of the check: the position in this list is the value kept for the
        // type, so KERNEL is 4 and TAGS is 13.
        QTest::newRow("types") << 0
                               << QStringList{QStringLiteral("DEVPATH"),
                                      QStringLiteral("NAME"),
                                      QStringLiteral("SYMLINK"),
                                      QStringLiteral("ENV"),
                                      QStringLiteral("KERNEL"),
                                      QStringLiteral("KERNELS"),
                                      QStringLiteral("SUBSYSTEM"),
                                      QStringLiteral("SUBSYSTEMS"),
                                      QStringLiteral("DRIVER"),
                                      QStringLiteral("DRIVERS"),
                                      QStringLiteral("ATTR"),
                                      QStringLiteral("ATTRS"),
                                      QStringLiteral("TAG"),
                                      QStringLiteral("TAGS")};
        QTest::newRow("operators") << 2 << QStringList{QStringLiteral("=="), QStringLiteral("!=")};
    }

    void choices()
    {
        QFETCH(int, column);
        QFETCH(QStringList, expected);
        QComboBox *combo = openEditor(1, column);
        QVERIFY(combo);
        QStringList texts;
        for (int row = 0; row < combo->count(); ++row) {
            texts << combo->itemText(row);
            // The entries carry no data of their own; the row number alone is the value.
            QVERIFY(!combo->itemData(row).isValid());
        }
        QCOMPARE(texts, expected);
        // The editor starts at the stored value and lies exactly over the cell.
        QCOMPARE(combo->currentIndex(), model->data(model->index(1, column), Qt::EditRole).toInt());
        QCOMPARE(combo->geometry(), view->visualRect(model->index(1, column)));
    }

    // Each choice differs from the stored one, as selecting the current row again would emit no
    // change. Each also leaves a valid row after it, since the test goes on to select choice + 1.
    void choiceCommitsAtOnce_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("text");
        // Row 1 starts as "KERNEL!=sd*". Choosing 6 replaces the type and must leave the operator
        // and value alone.
        QTest::newRow("type SUBSYSTEM") << 0 << 6 << QStringLiteral("SUBSYSTEM!=sd*");
        QTest::newRow("type DEVPATH") << 0 << 0 << QStringLiteral("DEVPATH!=sd*");
        QTest::newRow("operator ==") << 2 << 0 << QStringLiteral("KERNEL==sd*");
    }

    void choiceCommitsAtOnce()
    {
        QFETCH(int, column);
        QFETCH(int, choice);
        QFETCH(QString, text);
        QComboBox *combo = openEditor(1, column);
        QVERIFY(combo);
        QVERIFY(popupShown(combo));

        // Changing the index from code emits the same change signal as a pick from the list, which
        // is what triggers the commit.
        combo->setCurrentIndex(choice);
        // Stored while the editor is still open.
        QCOMPARE(view->indexWidget(model->index(1, column)), combo);
        QCOMPARE(model->data(model->index(1, column), Qt::EditRole), QVariant(choice));
        // Compares the whole expression, so damage to its other parts would show as well.
        QCOMPARE(model->items().at(1).toString(), text);
        // The value that came back does not open the list a second time.
        combo->hidePopup();
        QVERIFY(!popupShown(combo));
        QCOMPARE(combo->currentIndex(), choice);

        // A second choice in the same editor also commits, still without reopening the list.
        combo->setCurrentIndex(choice + 1);
        // For "operator ==" this goes from 0 back to 1, which is "!=".
        QCOMPARE(model->data(model->index(1, column), Qt::EditRole), QVariant(choice + 1));
        QVERIFY(!popupShown(combo));
        // Other rows are untouched.
        QCOMPARE(model->items().at(0).toString(), QStringLiteral("ATTRS{}==0951"));
    }

    void refillDoesNotReopenPopup()
    {
        QComboBox *combo = openEditor(0, 0);
        QVERIFY(combo);
        QVERIFY(popupShown(combo));
        combo->hidePopup();

        // The model changes behind the open editor: the editor follows, silently, and its
        // refill commits nothing back.
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        // Changes row 0 from 11 (ATTRS) to 3 (ENV) directly in the model, bypassing the editor.
        QVERIFY(model->setData(model->index(0, 0), 3, Qt::EditRole));
        // Exactly one signal: had the refilled editor committed its value back, a second change
        // would be counted.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(combo->currentIndex(), 3);
        QVERIFY(!popupShown(combo));
        QCOMPARE(model->data(model->index(0, 0), Qt::EditRole), QVariant(3));

        // A new editor opens its list again.
        QTest::keyClick(combo, Qt::Key_Escape);
        // The view disposes of a closed editor through the event loop, so this polls instead of
        // checking once.
        QTRY_VERIFY(!view->indexWidget(model->index(0, 0)));
        QComboBox *next = openEditor(2, 2);
        QVERIFY(next);
        QVERIFY(popupShown(next));
    }

    // Isolates the hand-over on leaving the editor from the immediate commit, which would
    // otherwise store the value first and hide a failure.
    void setModelDataStoresCurrentRow()
    {
        QComboBox *combo = openEditor(2, 0);
        QVERIFY(combo);
        {
            // With the signals blocked the delegate does not notice the new choice, so the model
            // still holds 13 (TAGS).
            const QSignalBlocker blocker(combo);
            combo->setCurrentIndex(1);
        }
        QCOMPARE(model->data(model->index(2, 0), Qt::EditRole), QVariant(13));
        // Leaving the editor hands its choice over through setModelData.
        typeDelegate->setModelData(combo, model.get(), model->index(2, 0));
        QCOMPARE(model->data(model->index(2, 0), Qt::EditRole), QVariant(1));
    }

    void absentValueSelectsFirstRow()
    {
        // A cell that was never given an item returns an invalid variant, unlike a cell holding 0.
        QStandardItemModel plain(1, 1);
        const QModelIndex empty = plain.index(0, 0);
        QVERIFY(!empty.data(Qt::EditRole).isValid());
        QWidget parent;
        // The editor is declared after its parent and so is destroyed first; it then detaches from
        // the parent, which does not delete it a second time.
        std::unique_ptr<QWidget> editor(typeDelegate->createEditor(&parent, QStyleOptionViewItem(), empty));
        auto *combo = qobject_cast<QComboBox *>(editor.get());
        QVERIFY(combo);
        // Moves off row 0 beforehand, so that ending at 0 proves that setEditorData() did it.
        combo->setCurrentIndex(5);
        typeDelegate->setEditorData(combo, empty);
        QCOMPARE(combo->currentIndex(), 0);
        combo->hidePopup();
    }

    // Hands the delegate wrong editors and invalid indexes. It must warn or do nothing, and the
    // stored choice 11 (ATTRS) must survive.
    void misuseOnlyWarns()
    {
        QWidget parent;
        QLineEdit lineEdit(&parent);
        const QModelIndex index = model->index(0, 0);

        // Has to come before the call. It also makes the warning mandatory, as the test fails if
        // the message never arrives.
        QTest::ignoreMessage(QtWarningMsg, "Error in ComboBoxDelegate");
        typeDelegate->setEditorData(&lineEdit, index);

        std::unique_ptr<QWidget> editor(typeDelegate->createEditor(&parent, QStyleOptionViewItem(), index));
        // This time the editor is right and the index is the invalid part.
        QTest::ignoreMessage(QtWarningMsg, "Error in ComboBoxDelegate");
        typeDelegate->setEditorData(editor.get(), QModelIndex());

        QTest::ignoreMessage(QtWarningMsg, "ComboBox not created");
        typeDelegate->setModelData(&lineEdit, model.get(), index);
        QCOMPARE(model->data(index, Qt::EditRole), QVariant(11));

        // A combo box with an invalid index stores nothing and says nothing.
        typeDelegate->setModelData(editor.get(), model.get(), QModelIndex());
        QCOMPARE(model->data(index, Qt::EditRole), QVariant(11));
    }

    void cellsLookLikeComboBoxes()
    {
        auto *style = new RecordingStyle;
        QApplication::setStyle(style); // the application takes ownership

        // Four distinct colours, one for each mix of selected or not and active or inactive, so a
        // wrong palette lookup shows up as a specific wrong colour.
        QPalette palette = view->palette();
        palette.setColor(QPalette::Active, QPalette::Highlight, Qt::red);
        palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::darkRed);
        palette.setColor(QPalette::Active, QPalette::Base, Qt::green);
        palette.setColor(QPalette::Inactive, QPalette::Base, Qt::darkGreen);
        view->setPalette(palette);
        // Row 1 takes the highlight colour, rows 0 and 2 the base colour.
        view->selectRow(1);

        // A point right of the label text, inside the cell.
        auto colourAt = [](const QImage &image, const QRect &rect) { return image.pixelColor(rect.right() - 2, rect.top() + 2); };
        // Returns the first recorded box with exactly this rectangle. If the cell was not drawn as
        // a combo box, the result is an invalid colour, which matches none of the expected ones.
        auto brushOf = [style](const QRect &rect) {
            for (const auto &drawn : style->boxes) {
                if (drawn.rect == rect) {
                    return drawn.button.color();
                }
            }
            return QColor();
        };

        // Active window: selected row red, the others green.
        style->boxes.clear();
        // Earlier paints, such as the one on showing the window, may have left records with other
        // colours.
        style->labels.clear();
        // grab() paints at once, so the records are complete when it returns.
        QImage image = view->viewport()->grab().toImage();
        QVERIFY(!style->boxes.isEmpty());
        for (int row = 0; row < 3; ++row) {
            for (int column : {0, 2}) {
                const QRect rect = view->visualRect(model->index(row, column));
                const QColor expected = row == 1 ? QColor(Qt::red) : QColor(Qt::green);
                QCOMPARE(brushOf(rect), expected);
                // Checked twice: the colour requested from the style and the pixel that ended up
                // in the image.
                QCOMPARE(colourAt(image, rect), expected);
            }
        }
        QVERIFY(style->labels.contains(QStringLiteral("ATTRS")));
        QVERIFY(style->labels.contains(QStringLiteral("!=")));
        // The key and value cells keep the plain look.
        QVERIFY(!style->labels.contains(QStringLiteral("sd*")));

        // Another window active: the inactive colours.
        QWidget other;
        other.setGeometry(600, 0, 100, 100);
        QVERIFY(activate(&other));
        QVERIFY(!view->isActiveWindow());
        // Without this, brushOf() would find the red and green boxes of the first grab.
        style->boxes.clear();
        image = view->viewport()->grab().toImage();
        for (int row = 0; row < 3; ++row) {
            const QRect rect = view->visualRect(model->index(row, 0));
            // The same cells in the inactive shades; the selection itself has not changed.
            const QColor expected = row == 1 ? QColor(Qt::darkRed) : QColor(Qt::darkGreen);
            QCOMPARE(brushOf(rect), expected);
            QCOMPARE(colourAt(image, rect), expected);
        }
    }
};

// Supplies main() with a QApplication, which the widgets and the style change above require.
QTEST_MAIN(ComboBoxDelegateTest)

#include "comboboxdelegatetest.moc"
