// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "ruleinfowidget.h"
#include "activewindow.h"
#include "editortesting.h"
#include "expressionswidget.h"
#include "shortcutsmanager.h"
#include "tablemodel/samples.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {
using Id = Utils::ParameterId;

// The tags, the entity, the line breaks and U+00A0 are there to catch a page that treats the text
// as HTML. QTextEdit::toPlainText() turns U+00A0 into an ordinary space, so a value read back that
// way would differ from this one.
const QString MarkupDescription = QStringLiteral("<b>USB</b> keys &amp; <i>readers</i>\n  second line\u00a0with a non-breaking space\n\n<!-- end -->");

// An enabled rule with every value filled in. The order of its two expressions matters, because
// StoredExpressions lists their texts in the same order.
Rule storedRule()
{
    Rule rule(QStringLiteral("usb-keys"), true);
    rule.setDescription(MarkupDescription);
    rule.setExpressions(
        {Samples::expression(
             Expression::ExpressionType::Attrs, QStringLiteral("idVendor"), Expression::OperatorType::EqualOperatorType, QStringLiteral("0951")),
            Samples::expression(Expression::ExpressionType::SubSystem, QString(), Expression::OperatorType::EqualOperatorType, QStringLiteral("usb"))});
    return rule;
}

// Text forms of the expressions in storedRule(): an expression with a key shows it in braces, one
// without a key goes straight to the operator.
const QStringList StoredExpressions{QStringLiteral("ATTRS{idVendor}==0951"), QStringLiteral("SUBSYSTEM==usb")};

} // namespace

class RuleInfoWidgetTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RuleInfoWidget> page;
    // These four point into page and are looked up again by make(). They are valid only while that
    // page exists.
    QLineEdit *name = nullptr;
    QCheckBox *enabled = nullptr;
    QTextEdit *description = nullptr;
    ExpressionsWidget *expressions = nullptr;

    void make(Utils::TaskId task, const Rule &rule)
    {
        // The new page is constructed before the assignment destroys the previous one, so for a
        // moment both exist when a test calls make() twice.
        page = std::make_unique<RuleInfoWidget>(task, rule);
        name = child<QLineEdit>(page.get(), "nameRuleEdit");
        enabled = child<QCheckBox>(page.get(), "chBoxEnabled");
        description = child<QTextEdit>(page.get(), "description");
        expressions = child<ExpressionsWidget>(page.get(), "expressionsWidget");
        QVERIFY(name && enabled && description && expressions);
    }

private Q_SLOTS:
    void cleanup()
    {
        // The page goes first, then the shared shortcuts are emptied, so that the next data row
        // starts without either.
        page.reset();
        ShortcutsManager::instance()->clear();
    }

    // Every parameter, asked of a stored rule: only the four rule values come back.
    void arguments_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("given");
        QTest::addColumn<QVariant>("value");
        const QMetaEnum ids = QMetaEnum::fromType<Id>();
        // The rows come from the enum itself. A newly added id gets a row at once and is expected
        // to return no argument until it has a case below.
        for (int i = 0; i < ids.keyCount(); ++i) {
            const auto id = Id(ids.value(i));
            bool given = true;
            QVariant value;
            switch (id) {
            case Id::RuleName:
                value = QStringLiteral("usb-keys");
                break;
            case Id::Description:
                value = MarkupDescription;
                break;
            case Id::Enabled:
                value = true;
                break;
            case Id::Expressions:
                value = StoredExpressions;
                break;
            default:
                given = false;
            }
            QTest::newRow(ids.key(i)) << int(id) << given << value;
        }
    }

    void arguments()
    {
        QFETCH(int, id);
        QFETCH(bool, given);
        QFETCH(QVariant, value);
        make(Utils::TaskId::UpdateRule, storedRule());
        const auto argument = page->argumentByParamId(Id(id));
        QCOMPARE(argument.has_value(), given);
        if (given) {
            QCOMPARE(argument->first, Utils::argumentById(Id(id)));
            // QVariant's == may convert between types, for example bool true equals int 1, so the
            // type is compared on its own first.
            QCOMPARE(argument->second.userType(), value.userType());
            QCOMPARE(argument->second, value);
        }
    }

    void nameTypedOnlyForANewRule()
    {
        make(Utils::TaskId::UpdateRule, storedRule());
        QCOMPARE(page->taskId(), Utils::TaskId::UpdateRule);
        QVERIFY(!name->isEnabled());
        QCOMPARE(name->text(), QStringLiteral("usb-keys"));

        make(Utils::TaskId::AddRule, Rule());
        QCOMPARE(page->taskId(), Utils::TaskId::AddRule);
        QVERIFY(name->isEnabled());
        QVERIFY(!enabled->isChecked());
        // Missing values are null, so the module refuses to send.
        QVERIFY(page->argumentByParamId(Id::RuleName)->second.isNull());
        QVERIFY(page->argumentByParamId(Id::Expressions)->second.isNull());
        QCOMPARE(page->argumentByParamId(Id::Description)->second, QVariant(QString()));
    }

    void nameValidator_data()
    {
        // The shared rows must define the columns "typed" and "kept", which nameValidator()
        // fetches.
        nameTypingRows();
    }

    void nameValidator()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        make(Utils::TaskId::AddRule, Rule());
        typeInto(name, typed);
        QCOMPARE(name->text(), kept);
        QCOMPARE(page->argumentByParamId(Id::RuleName)->second, QVariant(kept));
        // A dropped character is explained next to the field.
        auto *hint = child<QLabel>(page.get(), "labelNameHint");
        QVERIFY(hint);
        QCOMPARE(hint->isVisibleTo(page.get()), typed != kept);
        QCOMPARE(hint->text(), NameHint);
    }

    void pastedRichTextIsSentAsPlainText()
    {
        make(Utils::TaskId::AddRule, Rule());
        pasteRichText(description);
        const QString sent = page->argumentByParamId(Id::Description)->second.toString();
        QVERIFY2(!sent.contains(QChar(0xfdd0)) && !sent.contains(QChar(0xfdd1)), qPrintable(sent));
        QCOMPARE(sent, PastedDescription);
    }

    void editsReportModify()
    {
        // The add task combined with a filled rule keeps the name editable while every field
        // already has a value to change.
        make(Utils::TaskId::AddRule, storedRule());
        QSignalSpy modify(page.get(), &RuleInfoWidget::modify);
        QTest::keyClicks(name, QStringLiteral("x"));
        QCOMPARE(modifications(modify), QList<bool>{true});
        enabled->click();
        description->insertPlainText(QStringLiteral("y"));
        expressions->onClear();
        // The spy is not cleared after the first check, so its value is counted again: name, check
        // box, description and cleared expressions give four.
        QCOMPARE(modifications(modify), QList<bool>({true, true, true, true}));
    }

    void descriptionIsSentAsTyped()
    {
        make(Utils::TaskId::AddRule, Rule());
        description->setPlainText(MarkupDescription);
        // The tags must be visible as characters instead of being turned into bold text.
        QCOMPARE(description->toPlainText().contains(QStringLiteral("<b>USB</b>")), true);
        QCOMPARE(page->argumentByParamId(Id::Description)->second.toString(), MarkupDescription);

        // A long description is shown and read back whole.
        const QString text = QString(QStringLiteral("long description line\n")).repeated(20000);
        // 20000 lines of 22 characters make 440000, and the final line break has to survive too.
        description->setPlainText(text);
        QCOMPARE(page->argumentByParamId(Id::Description)->second.toString(), text);
    }

    void resetPutsTheStoredRuleBack()
    {
        make(Utils::TaskId::AddRule, storedRule());
        QSignalSpy modify(page.get(), &RuleInfoWidget::modify);
        name->setText(QStringLiteral("other"));
        enabled->click();
        description->setPlainText(QStringLiteral("changed"));
        expressions->onClear();
        expressions->onAdd();
        // Clearing and then adding leaves one fresh row, whose text is a key and an operator with
        // no value yet.
        QCOMPARE(page->argumentByParamId(Id::Expressions)->second, QVariant(QStringList{QStringLiteral("DEVPATH==")}));

        modify.clear();
        page->reset();
        QVERIFY(!modify.isEmpty());
        // Restoring the fields may itself report changes, so just the last report counts, and it
        // must say unmodified.
        QCOMPARE(modify.last().value(0).toBool(), false);
        QCOMPARE(name->text(), QStringLiteral("usb-keys"));
        QVERIFY(name->isEnabled());
        QVERIFY(enabled->isChecked());
        QCOMPARE(page->argumentByParamId(Id::Description)->second.toString(), MarkupDescription);
        QCOMPARE(page->argumentByParamId(Id::Expressions)->second, QVariant(StoredExpressions));
        QCOMPARE(child<QTableView>(page.get(), "tableView")->model()->rowCount(), 2);

        // Each connection exists once: one edit after a reset reports once.
        modify.clear();
        enabled->click();
        QCOMPARE(modifications(modify), QList<bool>{true});
        modify.clear();
        expressions->onClear();
        QCOMPARE(modifications(modify), QList<bool>{true});
    }
};

// The page consists of widgets, so this test needs the full application object that QTEST_MAIN
// creates.
QTEST_MAIN(RuleInfoWidgetTest)
#include "ruleinfowidgettest.moc"
