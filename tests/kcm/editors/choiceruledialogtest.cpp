// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "choiceruledialog.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {
// Exercises the rule picker dialog as a user would: finds its widgets by object name, types filter
// text, clicks rows and buttons, then reads the picked rule. Each test calls open() first, because
// it builds the dialog and fills the widget pointers the other helpers use; cleanup() tears
// everything down again after each run. The seven rules built here are the shared input, and their
// order matters, since several tests address rows by number.
QList<Rule> candidates()
{
    QList<Rule> rules;
    // The names are picked to tell filter kinds apart: "a.b" and "axb" separate a literal dot from
    // a pattern dot, "Modem" tests letter case, and "bus-usb" contains "usb" without starting with
    // it.
    for (const char *name : {"usb-storage", "usb-hid", "printer", "Modem", "a.b", "axb", "bus-usb"}) {
        Rule rule(QString::fromLatin1(name), true);
        // Derived from the name, so a test can tell that the whole rule came back and not just its
        // name.
        rule.setDescription(QStringLiteral("about %1").arg(QString::fromLatin1(name)));
        rules << rule;
    }
    return rules;
}
} // namespace

class ChoiceRuleDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ChoiceRuleDialog> dialog;
    // The testers watch the models behind the open dialog and are replaced by each open().
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
    std::unique_ptr<QAbstractItemModelTester> sourceTester;
    // These four point at widgets owned by the dialog, so they are valid only from open() until
    // cleanup() destroys it.
    QTreeView *tree = nullptr;
    QComboBox *kinds = nullptr;
    QLineEdit *filter = nullptr;
    QPushButton *ok = nullptr;

    // Builds and shows a dialog for the given rules. It is shown with show() and not exec(), so
    // control returns to the test, which can then send input itself.
    void open(const QList<Rule> &rules)
    {
        dialog = std::make_unique<ChoiceRuleDialog>(rules, nullptr);
        tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        kinds = dialog->findChild<QComboBox *>(QStringLiteral("comboFilterType"));
        filter = dialog->findChild<QLineEdit *>(QStringLiteral("editFilter"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(tree && kinds && filter && buttons);
        ok = buttons->button(QDialogButtonBox::Ok);
        QVERIFY(ok);
        // The table shows a filtering proxy over the full rule list. Both layers get a tester, and
        // Fatal mode aborts the run as soon as either model breaks the item model contract.
        auto *proxy = qobject_cast<QSortFilterProxyModel *>(tree->model());
        QVERIFY(proxy);
        proxyTester = std::make_unique<QAbstractItemModelTester>(proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
        sourceTester = std::make_unique<QAbstractItemModelTester>(proxy->sourceModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        dialog->show();
        // Clicks are aimed with visualRect(), which needs a window that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

    // Reads the first column through the view's own model, so the result is the filtered rows in
    // displayed order.
    QStringList shownNames() const
    {
        QStringList names;
        for (int row = 0; row < tree->model()->rowCount(); ++row) {
            names << tree->model()->index(row, 0).data().toString();
        }
        return names;
    }

    // Looks the entry up by its stored enum value, so the tests do not depend on the order of the
    // entries.
    void chooseKind(ChoiceRuleDialog::FilterType kind)
    {
        kinds->setCurrentIndex(kinds->findData(QVariant::fromValue(kind)));
    }

    // The row counts filtered rows, not positions in the rule list. visualRect() gives viewport
    // coordinates, hence the click goes to the viewport and not to the tree itself.
    void clickRow(int row)
    {
        const QModelIndex index = tree->model()->index(row, 0);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    }

private Q_SLOTS:
    // Runs after each test and each data row. The testers go before the dialog, so they are not
    // watching while it is being destroyed.
    void cleanup()
    {
        proxyTester.reset();
        sourceTester.reset();
        dialog.reset();
    }

    void initialState()
    {
        open(candidates());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choice rule"));
        QCOMPARE(kinds->count(), 3);
        const QStringList labels{QStringLiteral("Wildcard"), QStringLiteral("RegExp"), QStringLiteral("Fixed string")};
        for (int i = 0; i < kinds->count(); ++i) {
            QCOMPARE(kinds->itemText(i), labels.at(i));
            // The stored values equal the entry positions: 0, 1 and 2.
            QCOMPARE(kinds->itemData(i).value<ChoiceRuleDialog::FilterType>(), ChoiceRuleDialog::FilterType(i));
        }
        QCOMPARE(kinds->currentIndex(), 0);
        QCOMPARE(QMetaType::type("ChoiceRuleDialog::FilterType"), qMetaTypeId<ChoiceRuleDialog::FilterType>());
        QCOMPARE(filter->placeholderText(), QStringLiteral("Filter"));
        QVERIFY(!ok->isEnabled());
        QCOMPARE(shownNames(),
            QStringList({QStringLiteral("usb-storage"),
                QStringLiteral("usb-hid"),
                QStringLiteral("printer"),
                QStringLiteral("Modem"),
                QStringLiteral("a.b"),
                QStringLiteral("axb"),
                QStringLiteral("bus-usb")}));
        // Until a rule has been accepted, selectRule() yields one with an empty name.
        QCOMPARE(dialog->selectRule().name(), QString());
    }

    void filters_data()
    {
        QTest::addColumn<ChoiceRuleDialog::FilterType>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QString usbStorage = QStringLiteral("usb-storage");
        const QString usbHid = QStringLiteral("usb-hid");
        const QString busUsb = QStringLiteral("bus-usb");
        const QString dot = QStringLiteral("a.b");
        const QString axb = QStringLiteral("axb");
        QTest::newRow("wildcard star") << ChoiceRuleDialog::Wildcard << QStringLiteral("usb-*") << QStringList{usbStorage, usbHid};
        QTest::newRow("wildcard question mark") << ChoiceRuleDialog::Wildcard << QStringLiteral("a?b") << QStringList{dot, axb};
        // "[h]" is a character set, so "usb-hid" fits and "usb-storage" does not.
        QTest::newRow("wildcard brackets") << ChoiceRuleDialog::Wildcard << QStringLiteral("usb-[h]*") << QStringList{usbHid};
        // The anchor keeps "bus-usb" out; the plain substring "usb" further down lets it in.
        QTest::newRow("regexp anchored") << ChoiceRuleDialog::RegExp << QStringLiteral("^usb") << QStringList{usbStorage, usbHid};
        QTest::newRow("regexp dot") << ChoiceRuleDialog::RegExp << QStringLiteral("a.b") << QStringList{dot, axb};
        QTest::newRow("regexp alternatives") << ChoiceRuleDialog::RegExp << QStringLiteral("hid$|^print") << QStringList{usbHid, QStringLiteral("printer")};
        // The open parenthesis makes the pattern invalid, which must give an empty table and not
        // an unfiltered one.
        QTest::newRow("regexp invalid") << ChoiceRuleDialog::RegExp << QStringLiteral("usb(") << QStringList{};
        QTest::newRow("fixed string dot") << ChoiceRuleDialog::FixedString << QStringLiteral("a.b") << QStringList{dot};
        QTest::newRow("fixed string star") << ChoiceRuleDialog::FixedString << QStringLiteral("usb-*") << QStringList{};
        QTest::newRow("fixed string substring") << ChoiceRuleDialog::FixedString << QStringLiteral("usb") << QStringList{usbStorage, usbHid, busUsb};
        QTest::newRow("case matters") << ChoiceRuleDialog::FixedString << QStringLiteral("modem") << QStringList{};
        QTest::newRow("exact case") << ChoiceRuleDialog::FixedString << QStringLiteral("Modem") << QStringList{QStringLiteral("Modem")};
    }

    void filters()
    {
        QFETCH(ChoiceRuleDialog::FilterType, kind);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        open(candidates());
        // The kind is set before typing because a change of kind alone does not filter again.
        chooseKind(kind);
        // Sends one key per character, so the filter also passes through each shorter text, such
        // as "usb" before "usb(".
        QTest::keyClicks(filter, text);
        QCOMPARE(shownNames(), expected);

        // Emptying the text shows every rule again.
        filter->clear();
        QCOMPARE(shownNames().size(), candidates().size());
    }

    void kindChangeWaitsForText()
    {
        open(candidates());
        QTest::keyClicks(filter, QStringLiteral("a*"));
        const QStringList wildcardResult = shownNames();
        // The wildcard matches anywhere in the name.
        QCOMPARE(wildcardResult, QStringList({QStringLiteral("usb-storage"), QStringLiteral("a.b"), QStringLiteral("axb")}));

        chooseKind(ChoiceRuleDialog::FixedString);
        QCOMPARE(shownNames(), wildcardResult);

        // The next edit of the text applies the new kind: no rule has a literal "a*".
        QTest::keyClick(filter, Qt::Key_X);
        // The text is "a*" again, so only the act of editing can explain the different result.
        QTest::keyClick(filter, Qt::Key_Backspace);
        QCOMPARE(filter->text(), QStringLiteral("a*"));
        QCOMPARE(shownNames(), QStringList());
    }

    // Filtering by "usb" leaves "usb-storage", "usb-hid" and "bus-usb". Row 2 there is row 6 of
    // the full list, so the dialog must map the row back; taken unmapped, row 2 would yield
    // "printer".
    void acceptTakesTheChosenRow()
    {
        open(candidates());
        chooseKind(ChoiceRuleDialog::FixedString);
        QTest::keyClicks(filter, QStringLiteral("usb"));
        QVERIFY(!ok->isEnabled());
        // Row 1 of the filtered table is the second rule of the list; row 2 is its last.
        clickRow(2);
        QVERIFY(ok->isEnabled());
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        ok->click();
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
        const Rule chosen = dialog->selectRule();
        QCOMPARE(chosen.name(), QStringLiteral("bus-usb"));
        QCOMPARE(chosen.description(), QStringLiteral("about bus-usb"));
        QVERIFY(chosen.enabled());
    }

    void acceptWithoutCurrentRowDoesNothing_data()
    {
        QTest::addColumn<bool>("withRules");
        QTest::newRow("current row cleared") << true;
        QTest::newRow("no candidates") << false;
    }

    // Calls accept() directly, so the refusal is shown to come from the dialog itself and not
    // merely from a disabled OK button.
    void acceptWithoutCurrentRowDoesNothing()
    {
        QFETCH(bool, withRules);
        open(withRules ? candidates() : QList<Rule>{});
        // Focus alone may have made a row current; take it away.
        tree->selectionModel()->clearCurrentIndex();
        QVERIFY(!tree->currentIndex().isValid());
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        dialog->accept();
        QVERIFY(dialog->isVisible());
        QCOMPARE(accepted.size(), 0);
        QCOMPARE(dialog->selectRule().name(), QString());
    }

    // Typing a text that matches nothing removes the clicked row from the proxy, so the table is
    // left without a row to take although OK was enabled by the click.
    void filterHidingTheChosenRow()
    {
        open(candidates());
        clickRow(0);
        QVERIFY(ok->isEnabled());
        QTest::keyClicks(filter, QStringLiteral("nothing matches"));
        QCOMPARE(shownNames(), QStringList());
        // OK stays enabled but has nothing to take.
        QVERIFY(ok->isEnabled());
        ok->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->selectRule().name(), QString());

        // With a row current again, OK takes it.
        filter->clear();
        // With the filter empty the rows follow the full list again, so row 3 is "Modem".
        clickRow(3);
        ok->click();
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->selectRule().name(), QStringLiteral("Modem"));
    }

    void emptyCandidates_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel") << false;
        QTest::newRow("escape") << true;
    }

    void emptyCandidates()
    {
        QFETCH(bool, escape);
        open({});
        QCOMPARE(tree->model()->rowCount(), 0);
        // There is no row to aim at, so the click lands on a fixed point of the blank viewport.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!ok->isEnabled());
        // click() on a disabled button has no effect, so the dialog must stay open.
        ok->click();
        QVERIFY(dialog->isVisible());

        // Created after the OK attempt, so it counts just the one rejection by Cancel or Escape.
        QSignalSpy rejected(dialog.get(), &QDialog::rejected);
        if (escape) {
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        } else {
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
        }
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->selectRule().name(), QString());
    }
};

// Supplies main() with a QApplication. The include below it is needed because the Q_OBJECT class
// is defined in a source file.
QTEST_MAIN(ChoiceRuleDialogTest)

#include "choiceruledialogtest.moc"
