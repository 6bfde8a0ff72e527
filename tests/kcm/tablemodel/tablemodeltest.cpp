// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "tablemodel.h"
#include "auditadapter.h"
#include "categoryadapter.h"
#include "devicesadapter.h"
#include "expressionadapter.h"
#include "rulesadapter.h"
#include "samples.h"
#include "tooltipprobe.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>

namespace {
// The instantiations the module uses, each configured as its user configures it.
enum class Instance { DeviceList, RuleList, LinkedRules, Expressions, Categories, AuditEvents };

// A filled pixmap makes the icon non-null. Two calls give icons with different cache keys even for
// the same colour, so a test has to keep the icon it wants to compare with.
QIcon colouredIcon(Qt::GlobalColor colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A caller can pass a generic lambda for this because it names T and A when it calls exercise. If
// they had to be deduced, a lambda would not match a std::function parameter.
template<typename T, typename A>
using Configure = std::function<void(TableModel<T, A> &)>;

// Runs one model through every change under the model tester; the tester aborts the run
// on the first inconsistency. The signals are checked here as well.
template<typename T, typename A>
void exercise(const QList<T> &items, const T &extra, const Configure<T, A> &configure)
{
    TableModel<T, A> model(items);
    configure(model);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QCOMPARE(model.rowCount(), items.size());
    QCOMPARE(model.columnCount(), int(A::paramDescr.size()));

    // Edits: check states are always taken, other roles only by an editable model.
    const bool editable = model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable);
    for (int column = 0; column < model.columnCount(); ++column) {
        const QModelIndex index = model.index(1, column);
        const int before = changed.size();
        QCOMPARE(model.setData(index, model.data(index, Qt::EditRole), Qt::EditRole), editable);
        QCOMPARE(changed.size(), before + (editable ? 1 : 0));
        if (model.flags(index).testFlag(Qt::ItemIsUserCheckable)) {
            QVERIFY(model.setData(index, int(Qt::Checked), Qt::CheckStateRole));
            QCOMPARE(model.data(index, Qt::CheckStateRole), QVariant(int(Qt::Checked)));
            QVERIFY(model.setData(index, int(Qt::Unchecked), Qt::CheckStateRole));
            QCOMPARE(model.data(index, Qt::CheckStateRole), QVariant(int(Qt::Unchecked)));
            QCOMPARE(changed.size(), before + (editable ? 3 : 2));
            QCOMPARE(changed.last().at(0).toModelIndex(), index);
            QCOMPARE(changed.last().at(1).toModelIndex(), index);
        }
    }

    model.addItem(extra);
    QCOMPARE(model.rowCount(), items.size() + 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted.last().at(1).toInt(), items.size());
    QCOMPARE(inserted.last().at(2).toInt(), items.size());

    model.deleteItem(0);
    QCOMPARE(model.rowCount(), items.size());
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.last().at(1).toInt(), 0);
    QCOMPARE(removed.last().at(2).toInt(), 0);

    // Rows that do not exist: nothing is removed and nothing is signalled.
    model.deleteItem(-1);
    model.deleteItem(model.rowCount());
    QCOMPARE(model.rowCount(), items.size());
    QCOMPARE(removed.size(), 1);

    model.setItems(items);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), items.size());
    const QVariant first = A::paramValueToView(items.first(), A::paramDescr[0].param);
    QCOMPARE(model.data(model.index(0, 0), Qt::EditRole), first);

    model.clearItems();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(removed.size(), 2);
    QCOMPARE(removed.last().at(1).toInt(), 0);
    QCOMPARE(removed.last().at(2).toInt(), items.size() - 1);
    model.clearItems();
    QCOMPARE(removed.size(), 2);

    model.addItem(extra);
    model.setItems({});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(reset.size(), 2);

    // A reload: one reset, and the rows are let go of before it runs, so that the list it
    // refills is no longer shared with the model.
    QList<T> owned;
    for (const T &item : items) {
        owned.append(item);
    }
    model.setItems(owned);
    bool detached = false;
    model.reloadItems([&] {
        detached = owned.isDetached();
        owned.removeLast();
        return owned;
    });
    QVERIFY(detached);
    QCOMPARE(reset.size(), 4);
    QCOMPARE(model.rowCount(), items.size() - 1);
    QCOMPARE(model.data(model.index(0, 0), Qt::EditRole), first);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(removed.size(), 2);
}

template<typename T, typename A>
void configureIcon(TableModel<T, A> &model, const QString &param)
{
    model.setIconColumn(colouredIcon(Qt::red), TableModel<T, A>::columnOf(param));
}

// The tool tip a person sees over the first row's cell of the column, in a list as the module
// shows it.
template<typename T, typename A>
void checkToolTip(TableModel<T, A> &model, const QString &param, const QString &text, const QString &shot)
{
    QTreeView view;
    view.setModel(&model);
    view.resize(700, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex index = model.index(0, model.columnOf(param));
    QVERIFY(index.isValid());
    QLabel *tip = ToolTipProbe::show(&view, index);
    QVERIFY(tip);
    ToolTipProbe::saveShot(tip, shot);
    QCOMPARE(ToolTipProbe::rendered(tip), text);
    QVERIFY2(ToolTipProbe::oneLineHigh(tip), qPrintable(QStringLiteral("%1 pixels high").arg(tip->sizeHint().height())));
}
} // namespace

// Lets Qt Test carry the enumeration in a data column. The macro specializes a Qt template, so it
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Instance)

class TableModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void underModelTester_data()
    {
        QTest::addColumn<Instance>("instance");
        QTest::newRow("device list") << Instance::DeviceList;
        QTest::newRow("rule list") << Instance::RuleList;
        QTest::newRow("linked rules") << Instance::LinkedRules;
        QTest::newRow("expressions") << Instance::Expressions;
        QTest::newRow("categories") << Instance::Categories;
        QTest::newRow("audit events") << Instance::AuditEvents;
    }

    void underModelTester()
    {
        QFETCH(Instance, instance);
        // Record and adapter are template arguments and must be fixed at compile time, so the data
        // row selects a ready-made call here. A new instance needs a value in Instance, a row
        // above and a case here.
        switch (instance) {
        case Instance::DeviceList:
            exercise<Device, DevicesAdapter>(
                Samples::devices(), Samples::device(QStringLiteral("extra"), {}, {}, 0, true), [](auto &m) { configureIcon(m, QStringLiteral("name")); });
            break;
        case Instance::RuleList:
            exercise<Rule, RulesAdapter>(
                Samples::rules(), Samples::rule(QStringLiteral("extra"), false), [](auto &m) { configureIcon(m, QStringLiteral("name")); });
            break;
        case Instance::LinkedRules:
            // The same types as the rule list, but with nothing configured, which covers a model
            // in its default state.
            exercise<Rule, RulesAdapter>(Samples::rules(), Rule(QStringLiteral("extra"), true), [](auto &) {});
            break;
        case Instance::Expressions:
            // The one editable instance, and so the one that takes the branches for accepted Edit
            // writes. The added record is default-constructed, so an empty expression has to
            // survive the tester too.
            exercise<Expression, ExpressionAdapter>(Samples::expressions(), Expression(), [](auto &m) { m.setEditable(true); });
            break;
        case Instance::Categories:
            exercise<MacAttribute, CategoryAdapter>(Samples::categories(), Samples::category(QStringLiteral("extra"), 7, false), [](auto &m) {
                // The rank column gets both a check box and an icon, so the two settings are
                // tested together on one cell.
                m.setCheckBoxColumns({m.columnOf(QStringLiteral("rank"))});
                configureIcon(m, QStringLiteral("rank"));
            });
            break;
        case Instance::AuditEvents:
            exercise<Audit, AuditAdapter>(Samples::audits(), Samples::audit(QStringLiteral("net"), QLatin1Char('n'), 3, true, true), [](auto &m) {
                // With two check-box columns, a model that remembered a single one would fail the
                // check on the signals or the states.
                m.setCheckBoxColumns({m.columnOf(QStringLiteral("success_audit")), m.columnOf(QStringLiteral("failed_audit"))});
            });
            break;
        }
    }

    void shapeAndHeaders()
    {
        TableModel<Device, DevicesAdapter> model(Samples::devices());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 5);
        // Cells have no children.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QCOMPARE(model.columnCount(model.index(0, 0)), 0);

        const QStringList titles{
            QStringLiteral("Name"), QStringLiteral("User"), QStringLiteral("Group"), QStringLiteral("Permissions"), QStringLiteral("Enabled")};
        for (int section = 0; section < titles.size(); ++section) {
            QCOMPARE(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), titles.at(section));
            // Headers answer the display role alone of the two tried, and the vertical header
            // stays empty.
            QVERIFY(!model.headerData(section, Qt::Horizontal, Qt::ToolTipRole).isValid());
        }
        QVERIFY(!model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
        // The valid sections are 0 to 4, so -1 and 5 test both edges of the range check.
        QVERIFY(!model.headerData(-1, Qt::Horizontal, Qt::DisplayRole).isValid());
        QVERIFY(!model.headerData(5, Qt::Horizontal, Qt::DisplayRole).isValid());
    }

    void columnTables_data()
    {
        QTest::addColumn<QStringList>("actual");
        QTest::addColumn<QStringList>("expected");
        // Joins key and title, as in "user=User", so one list comparison checks keys, titles and
        // their order. The order matters because other tests use plain column numbers, such as 3
        // and 4 for the audit flags.
        auto keys = [](const std::vector<ModelParamDescription> &table) {
            QStringList result;
            for (const auto &column : table) {
                result << column.param + QLatin1Char('=') + column.title;
            }
            return result;
        };
        QTest::newRow("devices") << keys(DevicesAdapter::paramDescr)
                                 << QStringList{QStringLiteral("name=Name"),
                                        QStringLiteral("user=User"),
                                        QStringLiteral("group=Group"),
                                        QStringLiteral("permissions=Permissions"),
                                        QStringLiteral("enabled=Enabled")};
        QTest::newRow("rules") << keys(RulesAdapter::paramDescr) << QStringList{QStringLiteral("name=Name"), QStringLiteral("enabled=Enabled")};
        QTest::newRow("expressions") << keys(ExpressionAdapter::paramDescr)
                                     << QStringList{QStringLiteral("type=Type"),
                                            QStringLiteral("key=Key"),
                                            QStringLiteral("operation=Operation"),
                                            QStringLiteral("value=Value")};
        QTest::newRow("categories") << keys(CategoryAdapter::paramDescr) << QStringList{QStringLiteral("rank=Rank"), QStringLiteral("name=Name")};
        QTest::newRow("audit") << keys(AuditAdapter::paramDescr)
                               << QStringList{QStringLiteral("rank=Rank"),
                                      QStringLiteral("key=Key"),
                                      QStringLiteral("event=Event"),
                                      QStringLiteral("success_audit=Success"),
                                      QStringLiteral("failed_audit=Failed")};
        // Each adapter has a number of its own, from 0 to 4. This row fails if two adapters share
        // one or if they are renumbered.
        QTest::newRow("adapter numbers") << QStringList{QString::number(DevicesAdapter::id()),
            QString::number(RulesAdapter::id()),
            QString::number(ExpressionAdapter::id()),
            QString::number(CategoryAdapter::id()),
            QString::number(
                AuditAdapter::id())} << QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")};
    }

    void columnTables()
    {
        QFETCH(QStringList, actual);
        QFETCH(QStringList, expected);
        QCOMPARE(actual, expected);
    }

    // columnOf is static, so no model is needed. Keys are matched exactly, and an unknown one
    // gives -1.
    void columnOf_data()
    {
        QTest::addColumn<int>("actual");
        QTest::addColumn<int>("expected");
        QTest::newRow("expression value") << TableModel<Expression, ExpressionAdapter>::columnOf(QStringLiteral("value")) << 3;
        QTest::newRow("expression type") << TableModel<Expression, ExpressionAdapter>::columnOf(QStringLiteral("type")) << 0;
        QTest::newRow("expression unknown") << TableModel<Expression, ExpressionAdapter>::columnOf(QStringLiteral("description")) << -1;
        QTest::newRow("case matters") << TableModel<Expression, ExpressionAdapter>::columnOf(QStringLiteral("Value")) << -1;
        QTest::newRow("audit failed") << TableModel<Audit, AuditAdapter>::columnOf(QStringLiteral("failed_audit")) << 4;
        QTest::newRow("category name") << TableModel<MacAttribute, CategoryAdapter>::columnOf(QStringLiteral("name")) << 1;
        QTest::newRow("devices enabled") << TableModel<Device, DevicesAdapter>::columnOf(QStringLiteral("enabled")) << 4;
    }

    void columnOf()
    {
        QFETCH(int, actual);
        QFETCH(int, expected);
        QCOMPARE(actual, expected);
    }

    void flags_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QList<int>>("checkBoxColumns");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("expected");
        // ItemNeverHasChildren comes with any valid cell of a table model, so it belongs to the
        // base set. The value is an int to match the "expected" column.
        const int base = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        QTest::newRow("plain") << false << QList<int>{} << 0 << base;
        QTest::newRow("editable") << true << QList<int>{} << 2 << (base | Qt::ItemIsEditable);
        QTest::newRow("check box") << false << QList<int>{3} << 3 << (base | Qt::ItemIsUserCheckable);
        // The box belongs to column 3 alone; its neighbour keeps the plain flags.
        QTest::newRow("other column than the check box") << false << QList<int>{3} << 4 << base;
        QTest::newRow("editable check box") << true << QList<int>{3, 4} << 4 << (base | Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    }

    void flags()
    {
        QFETCH(bool, editable);
        QFETCH(QList<int>, checkBoxColumns);
        QFETCH(int, column);
        QFETCH(int, expected);
        TableModel<Audit, AuditAdapter> model(Samples::audits());
        model.setEditable(editable);
        model.setCheckBoxColumns(checkBoxColumns);
        QCOMPARE(int(model.flags(model.index(0, column))), expected);
        QCOMPARE(int(model.flags(QModelIndex())), int(Qt::NoItemFlags));
        // An index of another model is no cell of this one.
        TableModel<Audit, AuditAdapter> other(Samples::audits());
        // Row and column would fit this model as well. The index is refused because it points to
        // another model, so a range check alone would not do.
        QCOMPARE(int(model.flags(other.index(0, column))), int(Qt::NoItemFlags));
    }

    void setDataRules_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("read-only, edit role") << false << int(Qt::EditRole) << false;
        QTest::newRow("read-only, display role") << false << int(Qt::DisplayRole) << false;
        // Check states bypass the editable flag, so boxes can be clicked in a read-only table.
        // This model declares no check-box columns either, and setData still takes the write.
        QTest::newRow("read-only, check state") << false << int(Qt::CheckStateRole) << true;
        QTest::newRow("editable, edit role") << true << int(Qt::EditRole) << true;
        QTest::newRow("editable, display role") << true << int(Qt::DisplayRole) << true;
        QTest::newRow("editable, check state") << true << int(Qt::CheckStateRole) << true;
    }

    void setDataRules()
    {
        QFETCH(bool, editable);
        QFETCH(int, role);
        QFETCH(bool, accepted);
        // The user column takes any text, so every accepted write is visible.
        TableModel<Device, DevicesAdapter> model(Samples::devices());
        model.setEditable(editable);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        const QModelIndex index = model.index(1, model.columnOf(QStringLiteral("user")));

        QCOMPARE(model.setData(index, QStringLiteral("mallory"), role), accepted);
        QCOMPARE(model.items().at(1).userName(), accepted ? QStringLiteral("mallory") : QStringLiteral("alice"));
        QCOMPARE(changed.size(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(changed.first().at(0).toModelIndex(), index);
            QCOMPARE(changed.first().at(1).toModelIndex(), index);
            // An empty role list means that any role may have changed. One write can alter text,
            // tool tip and check state together, so views must refresh them all.
            QVERIFY(changed.first().at(2).value<QVector<int>>().isEmpty());
        }
        // Other rows are untouched, and invalid indexes are refused in every role.
        QCOMPARE(model.items().at(0).userName(), QStringLiteral("root"));
        QVERIFY(!model.setData(QModelIndex(), QStringLiteral("x"), role));
        // The refused write has added no signal to the count.
        QCOMPARE(changed.size(), accepted ? 1 : 0);
    }

    void iconColumn()
    {
        TableModel<Device, DevicesAdapter> model(Samples::devices());
        // QIcon has no equality operator, so icons are compared by cache key, which copies share.
        // A cell without an icon gives -1.
        auto iconKey = [&model](int column) {
            const QVariant v = model.data(model.index(0, column), Qt::DecorationRole);
            return v.isValid() ? v.value<QIcon>().cacheKey() : qint64(-1);
        };
        for (int column = 0; column < model.columnCount(); ++column) {
            QCOMPARE(iconKey(column), qint64(-1));
        }

        const QIcon first = colouredIcon(Qt::red);
        const QIcon second = colouredIcon(Qt::blue);
        model.setIconColumn(first, 0);
        QCOMPARE(iconKey(0), first.cacheKey());
        model.setIconColumn(second, 2);
        // There is one icon column at a time: setting column 2 takes the icon away from column 0.
        QCOMPARE(iconKey(0), qint64(-1));
        QCOMPARE(iconKey(2), second.cacheKey());
        // The icon belongs to the whole column, so the last row shows it as well as the first.
        QCOMPARE(model.data(model.index(2, 2), Qt::DecorationRole).value<QIcon>().cacheKey(), second.cacheKey());

        // Column -1 matches no cell and so turns the icon off, whatever icon is passed along.
        model.setIconColumn(first, -1);
        for (int column = 0; column < model.columnCount(); ++column) {
            QCOMPARE(iconKey(column), qint64(-1));
        }
    }

    void itemsIsACopy()
    {
        TableModel<Rule, RulesAdapter> model(Samples::rules());
        QList<Rule> copy = model.items();
        // Writing to the copy makes it detach from the shared data, so the model keeps its own
        // record, and no change signal is missed.
        copy[0].setName(QStringLiteral("changed"));
        QCOMPARE(model.items().at(0).name(), QStringLiteral("allow-keyboards"));
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("allow-keyboards"));
    }

    // Names and values come from records that any authorized client may have written (the
    // helper takes names that the editors would refuse): the tool tip shows them as they are,
    // never as an image, a heading or an entity.
    void toolTipsShowRecordTextsAsTheyAre_data()
    {
        QTest::addColumn<Instance>("instance");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("text");

        QTest::newRow("device name with an image and a heading")
            << Instance::DeviceList << QStringLiteral("name") << QStringLiteral("<img src=\"IMAGE\" ><h1>Approved by IT</h1>");
        QTest::newRow("device user") << Instance::DeviceList << QStringLiteral("user") << QStringLiteral("<b>root</b>");
        QTest::newRow("rule name") << Instance::RuleList << QStringLiteral("name") << QStringLiteral("<h1>Approved by IT</h1>");
        QTest::newRow("linked rule name") << Instance::LinkedRules << QStringLiteral("name") << QStringLiteral("<font color=red>urgent</font>");
        QTest::newRow("expression key") << Instance::Expressions << QStringLiteral("key") << QStringLiteral("<i>ID_SERIAL</i>");
        // Qt reads "&lt;" on the first line as a sign of rich text, and would show "<".
        QTest::newRow("expression value with an entity") << Instance::Expressions << QStringLiteral("value") << QStringLiteral("\"a&lt;b&amp;c\"");
        QTest::newRow("category name") << Instance::Categories << QStringLiteral("name") << QStringLiteral("<u>secret</u>");
    }

    void toolTipsShowRecordTextsAsTheyAre()
    {
        QFETCH(Instance, instance);
        QFETCH(QString, param);
        QFETCH(QString, text);
        // A real image, so that the picture shows what an unescaped name would do.
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString image = directory.filePath(QStringLiteral("badge.png"));
        QVERIFY(colouredIcon(Qt::darkGreen).pixmap(16, 16).save(image));
        text.replace(QStringLiteral("IMAGE"), image);
        const QString shot = QStringLiteral("tooltip-") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));

        switch (instance) {
        case Instance::DeviceList: {
            Device device = Samples::devices().first();
            DevicesAdapter::setValueFromView(device, param, text);
            TableModel<Device, DevicesAdapter> model({device});
            configureIcon(model, QStringLiteral("name"));
            checkToolTip(model, param, text, shot);
            break;
        }
        case Instance::RuleList:
        case Instance::LinkedRules: {
            Rule rule = Samples::rules().first();
            RulesAdapter::setValueFromView(rule, param, text);
            TableModel<Rule, RulesAdapter> model({rule});
            if (instance == Instance::RuleList) {
                configureIcon(model, QStringLiteral("name"));
            }
            checkToolTip(model, param, text, shot);
            break;
        }
        case Instance::Expressions: {
            Expression expression = Samples::expressions().first();
            ExpressionAdapter::setValueFromView(expression, param, text);
            TableModel<Expression, ExpressionAdapter> model({expression});
            model.setEditable(true);
            checkToolTip(model, param, text, shot);
            break;
        }
        case Instance::Categories: {
            TableModel<MacAttribute, CategoryAdapter> model({Samples::category(text, 5, true)});
            model.setCheckBoxColumns({model.columnOf(QStringLiteral("rank"))});
            checkToolTip(model, param, text, shot);
            break;
        }
        case Instance::AuditEvents:
            QFAIL("no row of this kind");
        }
    }

    void outOfRangeIndexesGiveNothing()
    {
        TableModel<Rule, RulesAdapter> model(Samples::rules());
        QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
        // An index taken before the rows went away must not reach the removed records.
        const QModelIndex stale = model.index(model.rowCount() - 1, 0);
        QVERIFY(stale.isValid());
        model.clearItems();
        QVERIFY(!model.data(stale, Qt::DisplayRole).isValid());
        QVERIFY(!model.data(stale, Qt::EditRole).isValid());
        // The check state role is used because a read-only model accepts it. With the Edit role
        // the write would be refused anyway, and the row check would go untested.
        QVERIFY(!model.setData(stale, QStringLiteral("x"), Qt::CheckStateRole));
        QCOMPARE(model.flags(stale), Qt::NoItemFlags);
    }
};

// The icon tests create a QPixmap, which needs a running GUI application, so the variant of this
// macro without a GUI would not do.
QTEST_MAIN(TableModelTest)

#include "tablemodeltest.moc"
