// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "expressionswidget.h"
#include "activewindow.h"
#include "editortesting.h"
#include "expressionstableview.h"
#include "selectattrdialog.h"
#include "selectattrdialog_testing.h"
#include "shortcutsmanager.h"
#include "tablemodel/samples.h"
#include "vexa/matchexpression.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>

namespace {
using Type = Expression::ExpressionType;
using Op = Expression::OperatorType;

// ENV{ID_VENDOR}==abc and KERNEL==sd*.
QList<Expression> vendorAndKernel()
{
    // Row 0 has a type with a key, row 1 a type without one. The tests below address the rows by
    // these positions.
    return {Samples::expression(Type::Env, QStringLiteral("ID_VENDOR"), Op::EqualOperatorType, QStringLiteral("abc")),
        Samples::expression(Type::Kernel, QString(), Op::EqualOperatorType, QStringLiteral("sd*"))};
}

// One cell edit as the view commits it: row, column, value.
struct CellEdit
{
    int row;
    // 0 is the type, 1 the key, 2 the operator and 3 the value.
    int column;
    // Types and operators are given as their numbers, keys and values as text.
    QVariant value;
};
using CellEdits = QList<CellEdit>;

// Exposes the protected edit() so that the decision can be asked directly.
class ProbeView : public ExpressionsTableView
{
public:
    using ExpressionsTableView::closeEditor;
    using ExpressionsTableView::edit;
};

// Counts the combo-box editors shown on a view's viewport (each is polished once).
class EditorCounter : public QObject
{
public:
    // The viewport has to outlive the test steps being counted. Qt drops the filter by itself when
    // the counter is destroyed.
    explicit EditorCounter(QWidget *viewport)
    {
        viewport->installEventFilter(this);
    }
    // Never goes down, so an editor that is closed and opened again counts twice.
    int created = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // ChildAdded would come too early: it is sent while the child is still under construction,
        // when the cast to QComboBox cannot succeed yet. By ChildPolished the child has its final
        // type.
        if (event->type() == QEvent::ChildPolished && qobject_cast<QComboBox *>(static_cast<QChildEvent *>(event)->child())) {
            ++created;
        }
        // Passes the event on, so counting does not change how the view behaves.
        return QObject::eventFilter(watched, event);
    }
};

enum class Action {
    SetExpressions,
    Add,
    EditTypeWhileAValueIsEmpty,
    FillTheEmptyValue,
    Remove,
    RemoveWithoutCurrentRow,
    Clear,
};
} // namespace

// Lets these types travel through the QVariant-based test columns. The macro specialises a Qt
// template and therefore has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(CellEdits)
Q_DECLARE_METATYPE(QList<Expression>)
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(UdevProperties)

class ExpressionsWidgetTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // This pointer and the view and button pointers below belong to the widget tree of window.
    // They are set by make() and dangle once cleanup() has run.
    ExpressionsWidget *widget = nullptr;
    ExpressionsTableView *view = nullptr;
    QPushButton *importButton = nullptr;
    QPushButton *copyButton = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *clearButton = nullptr;
    // Checks the model's signals and indexes after each change. It watches the model of the view,
    // so it must be dropped before the window is.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Builds a fresh editor in a window of its own and looks up its parts by object name. The
    // window is not shown here; tests that click or need the focus activate it themselves.
    void make(const QList<Expression> &expressions)
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        widget = new ExpressionsWidget(window.get());
        layout->addWidget(widget);
        // Comes before the model is used below, because the table gets its model from the
        // expressions.
        widget->setExpressions(expressions);
        view = child<ExpressionsTableView>(widget, "tableView");
        importButton = child<QPushButton>(widget, "buttonImportExpr");
        copyButton = child<QPushButton>(widget, "buttonCopyExpr");
        addButton = child<QPushButton>(widget, "buttonAddExpr");
        removeButton = child<QPushButton>(widget, "buttonRemoveExpr");
        clearButton = child<QPushButton>(widget, "buttonClearExpr");
        QVERIFY(view && importButton && copyButton && addButton && removeButton && clearButton);
        QVERIFY(view->model());
        // In Fatal mode an inconsistent model aborts the whole test program at the change that
        // caused it.
        tester = std::make_unique<QAbstractItemModelTester>(view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        window->resize(600, 400);
    }

    QAbstractItemModel *model() const
    {
        return view->model();
    }

    void edit(const CellEdit &cell)
    {
        // Goes through setData() with the edit role, as a delegate does when it commits. A refused
        // edit fails the test.
        QVERIFY(model()->setData(model()->index(cell.row, cell.column), cell.value, Qt::EditRole));
    }

    QPoint cellCenter(int row, int column) const
    {
        // The result is in viewport coordinates, so mouse events at this point must be sent to the
        // viewport and not to the view.
        return view->visualRect(model()->index(row, column)).center();
    }

    void clickCell(int row, int column)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCenter(row, column));
    }

    // Every open editor of the table.
    QList<QWidget *> editors() const
    {
        QList<QWidget *> result;
        for (int row = 0; row < model()->rowCount(); ++row) {
            for (int column = 0; column < model()->columnCount(); ++column) {
                // indexWidget() gives the cell's editor while one is open and null otherwise.
                if (QWidget *editor = view->indexWidget(model()->index(row, column))) {
                    result << editor;
                }
            }
        }
        return result;
    }

    // Enabled states of Copy, Remove and Clear, as "copy remove clear" with 1 or 0.
    QString rowButtons() const
    {
        // For example "0 0 1" means that there are rows to clear but no current row to copy or
        // remove.
        return QStringLiteral("%1 %2 %3").arg(int(copyButton->isEnabled())).arg(int(removeButton->isEnabled())).arg(int(clearButton->isEnabled()));
    }

private Q_SLOTS:
    // Qt Test runs this after every test function and every data row, failed ones too. The tester
    // goes first so that it does not watch a model being torn down, then the window with all its
    // widgets, and last the shortcuts, which live in a singleton.
    void cleanup()
    {
        tester.reset();
        window.reset();
        ShortcutsManager::instance()->clear();
    }

    void stringList_data()
    {
        QTest::addColumn<QList<Expression>>("rows");
        QTest::addColumn<int>("added");
        QTest::addColumn<CellEdits>("edits");
        QTest::addColumn<QStringList>("expected");

        const QStringList both{QStringLiteral("ENV{ID_VENDOR}==abc"), QStringLiteral("KERNEL==sd*")};
        QTest::newRow("key and plain type") << vendorAndKernel() << 0 << CellEdits{} << both;
        // The list is all or nothing: ENV without a key is incomplete, and the complete KERNEL row
        // disappears from the result with it.
        QTest::newRow("blanked key empties all") << vendorAndKernel() << 0 << CellEdits{{0, 1, QString()}} << QStringList();
        // An empty value, unlike a missing key, does not empty the list: the new row appears as
        // "DEVPATH==".
        QTest::newRow("unedited added row is a default expression")
            << vendorAndKernel() << 1 << CellEdits{} << QStringList(both) + QStringList{QStringLiteral("DEVPATH==")};
        // Type 6 is SUBSYSTEM and operator 1 is "!=", so KERNEL==sd* becomes SUBSYSTEM!=sd*.
        QTest::newRow("type and operator chosen as numbers")
            << vendorAndKernel() << 0 << CellEdits{{1, 0, 6}, {1, 2, 1}} << QStringList{both.first(), QStringLiteral("SUBSYSTEM!=sd*")};
        // Type 11 is ATTRS. The KERNEL row has no key to go with it, so the whole list turns empty
        // until the next case supplies idVendor.
        QTest::newRow("type changed to one that needs a key") << vendorAndKernel() << 0 << CellEdits{{1, 0, 11}} << QStringList();
        QTest::newRow("then the key given") << vendorAndKernel() << 0 << CellEdits{{1, 0, 11}, {1, 1, QStringLiteral("idVendor")}}
                                            << QStringList{both.first(), QStringLiteral("ATTRS{idVendor}==sd*")};
        // No type has the number 20, and such a row empties the list just as a missing key does.
        QTest::newRow("type outside the list") << vendorAndKernel() << 0 << CellEdits{{0, 0, 20}} << QStringList();
        // The quotes are part of the value and must come out unchanged, neither stripped nor
        // doubled.
        QTest::newRow("quotes kept") << QList<Expression>{Samples::expression(
            Type::Env, QStringLiteral("ID_SERIAL"), Op::EqualOperatorType, QStringLiteral("\"12 3\""))}
                                     << 0 << CellEdits{} << QStringList{QStringLiteral("ENV{ID_SERIAL}==\"12 3\"")};
        QTest::newRow("no rows") << QList<Expression>() << 0 << CellEdits{} << QStringList();
    }

    // Rows are added before the edits run, so an edit may also address an added row.
    void stringList()
    {
        QFETCH(QList<Expression>, rows);
        QFETCH(int, added);
        QFETCH(CellEdits, edits);
        QFETCH(QStringList, expected);
        make(rows);
        for (int i = 0; i < added; ++i) {
            // Clicks the real button, so its connection to the widget is tested as well.
            addButton->click();
        }
        for (const CellEdit &cell : edits) {
            edit(cell);
        }
        QCOMPARE(widget->expressionsStringList(), expected);
    }

    void noTableBeforeExpressionsAreSet()
    {
        // Built without make(), because that would set expressions and so create the table.
        ExpressionsWidget bare;
        QCOMPARE(bare.expressionsStringList(), QStringList());
        QSignalSpy changed(&bare, &ExpressionsWidget::dataChanged);
        bare.onAdd();
        bare.onRemove();
        bare.onCopy();
        // A row added by onAdd() would show up here as "DEVPATH==", so the empty list proves that
        // nothing was added.
        QCOMPARE(bare.expressionsStringList(), QStringList());
        QCOMPARE(changed.size(), 0);
    }

    void buttonStates()
    {
        make(vendorAndKernel());
        QVERIFY(addButton->isEnabled());
        QVERIFY(importButton->isEnabled());
        // There are rows, so Clear is enabled, but none is current yet.
        QCOMPARE(rowButtons(), QStringLiteral("0 0 1"));
        QVERIFY(activate(window.get()));

        // A single click in the value column makes the row current without opening an editor.
        clickCell(1, 3);
        QCOMPARE(rowButtons(), QStringLiteral("1 1 1"));
        removeButton->click();
        QCOMPARE(model()->rowCount(), 1);
        // After row 1 is gone the remaining row is the current one, so Remove and Copy stay
        // usable.
        QCOMPARE(rowButtons(), QStringLiteral("1 1 1"));
        view->setCurrentIndex(model()->index(0, 3));
        removeButton->click();
        QCOMPARE(model()->rowCount(), 0);
        // Removing the last row turns off all three buttons, unlike Clear further down.
        QCOMPARE(rowButtons(), QStringLiteral("0 0 0"));

        addButton->click();
        // Adding a row does not make it current, so only Clear becomes enabled.
        QCOMPARE(rowButtons(), QStringLiteral("0 0 1"));
        addButton->click();
        clickCell(0, 1);
        QCOMPARE(rowButtons(), QStringLiteral("1 1 1"));

        // Clear leaves Remove and Copy as they were; with no row left they do nothing.
        clearButton->click();
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(rowButtons(), QStringLiteral("1 1 0"));
        // Created after the clearing, whose own signal would otherwise be counted.
        QSignalSpy changed(widget, &ExpressionsWidget::dataChanged);
        removeButton->click();
        copyButton->click();
        QCOMPARE(changed.size(), 0);
        QCOMPARE(model()->rowCount(), 0);

        // A table set anew has no current row, so Remove and Copy start disabled again.
        widget->setExpressions(vendorAndKernel());
        QCOMPARE(rowButtons(), QStringLiteral("0 0 1"));
        widget->setExpressions({});
        QCOMPARE(rowButtons(), QStringLiteral("0 0 0"));
    }

    void dataChangedSignal_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("emitted");
        QTest::newRow("table set") << Action::SetExpressions << 0;
        // Every edit is reported, also while a row has no value yet: the page would
        // otherwise count as unchanged and Back drop the edits without asking.
        QTest::newRow("row added") << Action::Add << 1;
        QTest::newRow("type edited while a value is empty") << Action::EditTypeWhileAValueIsEmpty << 2;
        QTest::newRow("last empty value filled") << Action::FillTheEmptyValue << 2;
        QTest::newRow("row removed") << Action::Remove << 1;
        QTest::newRow("remove without a current row") << Action::RemoveWithoutCurrentRow << 0;
        QTest::newRow("cleared") << Action::Clear << 1;
    }

    void dataChangedSignal()
    {
        QFETCH(Action, action);
        QFETCH(int, emitted);
        make(vendorAndKernel());
        // Attached after make(), so that filling the table for the first time is not counted.
        QSignalSpy changed(widget, &ExpressionsWidget::dataChanged);
        switch (action) {
        case Action::SetExpressions:
            widget->setExpressions(vendorAndKernel());
            break;
        case Action::Add:
            widget->onAdd();
            break;
        case Action::EditTypeWhileAValueIsEmpty:
            widget->onAdd();
            // Row 0 is complete itself; the silence comes from the added row 2, whose value is
            // still empty.
            edit({0, 0, 4});
            break;
        case Action::FillTheEmptyValue:
            widget->onAdd();
            // Row 2 is the one just added. With its value given no gap is left, and exactly one
            // signal follows.
            edit({2, 3, QStringLiteral("/devices/pci0000:00")});
            break;
        case Action::Remove:
            view->setCurrentIndex(model()->index(0, 0));
            widget->onRemove();
            QCOMPARE(model()->rowCount(), 1);
            break;
        case Action::RemoveWithoutCurrentRow:
            // An invalid index leaves the view without a current row.
            view->setCurrentIndex(QModelIndex());
            widget->onRemove();
            QCOMPARE(model()->rowCount(), 2);
            break;
        case Action::Clear:
            widget->onClear();
            QCOMPARE(model()->rowCount(), 0);
            break;
        }
        QCOMPARE(changed.size(), emitted);
    }

    // The view's decision, asked directly: choice cells open on a release, never on a double
    // click; key and value cells keep the usual triggers.
    void editDecision()
    {
        // Declared before the view so that it is destroyed after it.
        TableModel<Expression, ExpressionAdapter> rows(vendorAndKernel());
        // Without this the model would offer no editable cells, and each refusal below would prove
        // nothing about the view.
        rows.setEditable(true);
        ProbeView probe;
        probe.setModel(&rows);
        probe.resize(500, 200);
        QVERIFY(activate(&probe));
        const QPoint at = probe.visualRect(rows.index(0, 0)).center();
        // On a release the button is already up, hence NoButton as the state; the double click
        // below still holds it down.
        QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);

        // Both events keep the position of cell 0,0 throughout, while the index passed to edit()
        // names the cell being asked about.
        QVERIFY(!probe.edit(rows.index(0, 0), QAbstractItemView::DoubleClicked, &doubleClick));
        QVERIFY(!probe.indexWidget(rows.index(0, 0)));
        // The return value is false although the editor does open, so the check that matters is
        // the indexWidget() lookup that follows.
        QVERIFY(!probe.edit(rows.index(0, 2), QAbstractItemView::NoEditTriggers, &release));
        QWidget *combo = probe.indexWidget(rows.index(0, 2));
        QVERIFY(qobject_cast<QComboBox *>(combo));
        // NoHint closes the editor without moving on to a neighbouring cell.
        probe.closeEditor(combo, QAbstractItemDelegate::NoHint);
        QVERIFY(!probe.indexWidget(rows.index(0, 2)));

        // The same release that opened the operator list leaves a key cell alone.
        QVERIFY(!probe.edit(rows.index(0, 1), QAbstractItemView::NoEditTriggers, &release));
        QVERIFY(probe.edit(rows.index(1, 3), QAbstractItemView::DoubleClicked, &doubleClick));
        QVERIFY(qobject_cast<QLineEdit *>(probe.indexWidget(rows.index(1, 3))));

        // Without double-click editing the view behaves as any table.
        probe.setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The release opens a choice cell only while double-click editing is among the view's
        // triggers.
        QVERIFY(!probe.edit(rows.index(1, 0), QAbstractItemView::NoEditTriggers, &release));
        QVERIFY(!probe.indexWidget(rows.index(1, 0)));
    }

    void singleClickOpensTheChoiceList()
    {
        make(vendorAndKernel());
        QVERIFY(activate(window.get()));
        clickCell(1, 0);
        auto *combo = qobject_cast<QComboBox *>(view->indexWidget(model()->index(1, 0)));
        QVERIFY(combo);
        // The popup may appear only after some more events, so this polls instead of checking
        // once.
        QTRY_VERIFY(combo->view()->isVisible());
        QCOMPARE(combo->currentText(), QStringLiteral("KERNEL"));

        // Choosing commits at once, while the editor is open.
        combo->setCurrentIndex(6);
        QCOMPARE(model()->index(1, 0).data().toString(), QStringLiteral("SUBSYSTEM"));
        // The position in the list equals the type's number, 6 for SUBSYSTEM here as in the
        // stringList rows. value(1) gives an empty string when the list is too short, so a fault
        // shows up as a failed comparison.
        QCOMPARE(widget->expressionsStringList().value(1), QStringLiteral("SUBSYSTEM==sd*"));
    }

    void doubleClickStartsNoSecondEdit()
    {
        make(vendorAndKernel());
        QVERIFY(activate(window.get()));
        // Installed before the first click, or the editor opened by that click would be missed.
        EditorCounter counter(view->viewport());
        QWidget *viewport = view->viewport();
        const QPoint at = cellCenter(0, 2);
        // The events of a double click as the window system sends them.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(counter.created, 1);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent() delivers synchronously, so an event on the stack is fine.
        QApplication::sendEvent(viewport, &doubleClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(counter.created, 1);
        // The second press may leave the first editor open or close it. Either is accepted, two
        // open editors are not.
        QVERIFY(editors().size() <= 1);
    }

    void keyAndValueEditOnDoubleClick_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("key") << 1;
        QTest::newRow("value") << 3;
    }

    void keyAndValueEditOnDoubleClick()
    {
        QFETCH(int, column);
        make(vendorAndKernel());
        QVERIFY(activate(window.get()));
        clickCell(0, column);
        // The first click only selects the cell. This makes sure that the editor found below comes
        // from the double click.
        QVERIFY(editors().isEmpty());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cellCenter(0, column));
        auto *line = qobject_cast<QLineEdit *>(view->indexWidget(model()->index(0, column)));
        QVERIFY(line);
        // The editor must start from the cell's present text: ID_VENDOR for the key and abc for
        // the value.
        QCOMPARE(line->text(), model()->index(0, column).data().toString());
    }

    void shortcuts()
    {
        make(vendorAndKernel());
        QVERIFY(activate(window.get()));
        view->setFocus();
        // The focus can arrive late, and the key presses below depend on it.
        QTRY_VERIFY(view->hasFocus());

        QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(model()->rowCount(), 3);

        view->setCurrentIndex(model()->index(0, 3));
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(model()->rowCount(), 2);
        // Row 0 was the ENV row, so KERNEL has moved up into its place.
        QCOMPARE(widget->expressionsStringList().value(0), QStringLiteral("KERNEL==sd*"));

        // With the focus elsewhere in the window, Delete removes nothing.
        view->setCurrentIndex(model()->index(0, 3));
        addButton->setFocus();
        QTRY_VERIFY(addButton->hasFocus());
        QTest::keyClick(addButton, Qt::Key_Delete);
        QCOMPARE(model()->rowCount(), 2);
    }

    // Two editors share one window and both use Ctrl+N. The one created last gets the key, even
    // though the focus is in the table of the first.
    void newestEditorOwnsTheKeys()
    {
        make(vendorAndKernel());
        auto *second = new ExpressionsWidget(window.get());
        window->layout()->addWidget(second);
        // An empty list still creates the table, which the second editor needs to take a new row.
        second->setExpressions({});
        QVERIFY(activate(window.get()));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(model()->rowCount(), 2);
        QCOMPARE(child<QTableView>(second, "tableView")->model()->rowCount(), 1);
    }

    // A chosenRow of -1 accepts whatever the dialog has preselected.
    void copy_data()
    {
        QTest::addColumn<int>("clickedRow");
        QTest::addColumn<int>("chosenRow");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("preselected row") << 1 << -1 << true << QStringLiteral("KERNEL==sd*");
        QTest::newRow("another row chosen") << 1 << 0 << true << QStringLiteral("ENV{ID_VENDOR}==abc");
        QTest::newRow("cancelled") << 0 << -1 << false << QStringLiteral("untouched");
    }

    void copy()
    {
        QFETCH(int, clickedRow);
        QFETCH(int, chosenRow);
        QFETCH(bool, accept);
        QFETCH(QString, clipboard);
        make(vendorAndKernel());
        QVERIFY(activate(window.get()));
        // A known text makes it visible that a cancelled dialog leaves the clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        clickCell(clickedRow, 3);

        QStringList offered;
        QString preselected;
        QString title;
        // Must exist before the button is clicked, because the click returns only once the dialog
        // has closed. The captured variables are filled in during that time and compared
        // afterwards.
        ModalAnswer answer([&](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            if (!dialog) {
                // An unexpected window is closed too, or its event loop would never end; the
                // comparisons below then fail.
                modal->close();
                return;
            }
            title = dialog->windowTitle();
            offered = dialog->comboBoxItems();
            preselected = dialog->textValue();
            if (chosenRow >= 0) {
                dialog->setTextValue(offered.value(chosenRow));
            }
            accept ? dialog->accept() : dialog->reject();
        });
        copyButton->click();
        QVERIFY(answer.answered());
        QCOMPARE(title, QStringLiteral("Copy expressions"));
        QCOMPARE(offered, QStringList({QStringLiteral("ENV{ID_VENDOR}==abc"), QStringLiteral("KERNEL==sd*")}));
        // The dialog starts on the row that was clicked: for row 1 that is KERNEL==sd*.
        QCOMPARE(preselected, offered.value(clickedRow));
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    }

    // The device is plugged in while the chooser is open, as the user is invited to do.
    void import_data()
    {
        QTest::addColumn<UdevProperties>("device");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QStringList>("added");
        const auto stick = [](const QByteArray &serial) {
            UdevProperties properties{{"DEVPATH", "/devices/pci0000:00/0000:00:14.0/usb1/1-9"},
                {"SUBSYSTEM", "usb"},
                {"DEVNAME", "/dev/bus/usb/001/009"},
                {"ID_VENDOR_FROM_DATABASE", "Kingston Technology"}};
            if (!serial.isEmpty()) {
                properties.append({"ID_SERIAL", serial});
            }
            return properties;
        };
        QTest::newRow("serial ticked by default") << stick("123") << true << QStringList{QStringLiteral("ENV{ID_SERIAL}==\"123\"")};
        // udev would read the wildcards of a value as a pattern: the expression holds each in a
        // set of its own, so that it matches the device's value and no other.
        QTest::newRow("serial with wildcards") << stick("Stick*[1]?") << true << QStringList{QStringLiteral("ENV{ID_SERIAL}==\"Stick[*][[]1][?]\"")};
        QTest::newRow("cancelled") << stick("123") << false << QStringList();
        QTest::newRow("nothing ticked") << stick(QByteArray()) << true << QStringList();
    }

    void import()
    {
        QFETCH(UdevProperties, device);
        QFETCH(bool, accept);
        QFETCH(QStringList, added);
        SelectAttrDialogTesting::setEventFeed();
        make(vendorAndKernel());
        widget->onClear();
        QSignalSpy changed(widget, &ExpressionsWidget::dataChanged);

        QString title;
        ModalAnswer answer([&](QWidget *modal) {
            auto *dialog = qobject_cast<SelectAttrDialog *>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            title = dialog->windowTitle();
            SelectAttrDialogTesting::feedEvent("add", device);
            accept ? dialog->accept() : dialog->reject();
        });
        importButton->click();
        SelectAttrDialogTesting::resetEventFeed();
        QVERIFY(answer.answered());
        QCOMPARE(title, QStringLiteral("Adding device"));
        QCOMPARE(widget->expressionsStringList(), added);
        QCOMPARE(changed.size(), accept ? 1 : 0);
        QCOMPARE(clearButton->isEnabled(), accept);
        if (!added.isEmpty()) {
            // The value cell shows the value as stored, in its quotes, and so does its tool tip.
            const QModelIndex value = model()->index(0, 3);
            const QString shown = added.first().mid(added.first().indexOf(QLatin1String("==")) + 2);
            QCOMPARE(value.data().toString(), shown);
            QCOMPARE(value.data(Qt::ToolTipRole).toString(), shown);
            if (shown == QLatin1String("\"123\"")) {
                QCOMPARE(value.data().toString().size(), 5);
            }
            // What the helper's device-access library takes.
            VEXA::MatchExpression expression;
            std::string refusal;
            QVERIFY2(expression.parse(added.first().toStdString(), &refusal), refusal.c_str());
            QVERIFY(expression.narrows());
            QCOMPARE(model()->index(0, 0).data(Qt::EditRole).toInt(), int(Type::Env));
            QCOMPARE(model()->index(0, 1).data().toString(), QStringLiteral("ID_SERIAL"));
            QCOMPARE(model()->index(0, 2).data().toString(), QStringLiteral("=="));
        }
    }

    void thousandExpressionsStayResponsive()
    {
        const auto table = [](int rows) {
            QList<Expression> result;
            for (int i = 0; i < rows; ++i) {
                // The value is the row's own number. The edits below write the same number again,
                // so the expected list stays valid throughout.
                result << Samples::expression(Type::Attrs, QStringLiteral("serial"), Op::EqualOperatorType, QString::number(i));
            }
            return result;
        };
        // The best of a few rounds of 50 edits, in nanoseconds: load on the machine only adds
        // to a round. The model tester walks the whole table after every change, so it is
        // detached while the clock runs and attached again afterwards to check the result.
        const auto bestRound = [this](int rows) {
            qint64 best = std::numeric_limits<qint64>::max();
            tester.reset();
            for (int round = 0; round < 5; ++round) {
                QElapsedTimer clock;
                clock.start();
                for (int i = 0; i < 50; ++i) {
                    // With 1000 rows the 50 edits touch rows 0 to 49; the modulo only matters for
                    // tables shorter than 50.
                    edit({i % rows, 3, QString::number(i % rows)});
                }
                best = std::min(best, clock.nsecsElapsed());
            }
            tester = std::make_unique<QAbstractItemModelTester>(model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
            return best;
        };

        const QList<Expression> many = table(1000);
        QStringList expected;
        for (const Expression &row : many) {
            expected << QStringLiteral("ATTRS{serial}==%1").arg(row.value());
        }
        // Covers filling the table as well as showing the window, where the view lays out its
        // rows.
        QElapsedTimer loading;
        loading.start();
        make(many);
        QVERIFY(activate(window.get()));
        // Generous for a loaded machine (this takes well under a second here); loading work
        // that grows faster than the table still breaks it.
        QVERIFY2(loading.elapsed() < 60000, qPrintable(QString::number(loading.elapsed())));
        QSignalSpy changed(widget, &ExpressionsWidget::dataChanged);
        // Once with the model tester watching every edit.
        for (int i = 0; i < 50; ++i) {
            edit({i, 3, QString::number(i)});
        }
        QCOMPARE(changed.size(), 50);
        QCOMPARE(widget->expressionsStringList(), expected);
        const qint64 large = bestRound(1000);
        // 50 watched edits plus 5 rounds of 50 make 300: each edit emits exactly one signal, even
        // though it writes the value already there.
        QCOMPARE(changed.size(), 50 + 5 * 50);
        QCOMPARE(widget->expressionsStringList(), expected);

        // Far above the few milliseconds these take here, also on a loaded machine, as the
        // best round is the one least disturbed; per-edit work that touches every row of
        // the view (a relayout, a reset) takes over a second.
        QVERIFY2(large < 1000000000, qPrintable(QStringLiteral("50 edits on 1000 rows: %1 us").arg(large / 1000)));
    }
};

// Creates the application object and runs the private slots as tests. The class is declared in a
// source file, so its generated moc code has to be included below.
QTEST_MAIN(ExpressionsWidgetTest)
#include "expressionswidgettest.moc"
