// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "grouplistmodel.h"
#include "userlistmodel.h"

#include <QAbstractItemModelTester>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

std::unique_ptr<AccountListModel> makeModel(const QString &database)
{
    if (database == QLatin1String("passwd")) {
        return std::make_unique<UserListModel>(nullptr);
    }
    return std::make_unique<GroupListModel>(nullptr);
}

// Name and id of every entry getent lists, first occurrence of each name only.
QList<QPair<QString, quint32>> getent(const QString &database)
{
    QProcess process;
    process.start(QStringLiteral("getent"), {database});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return {};
    }
    QList<QPair<QString, quint32>> entries;
    QSet<QString> seen;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3 || seen.contains(QString::fromLocal8Bit(fields.at(0)))) {
            continue;
        }
        seen.insert(QString::fromLocal8Bit(fields.at(0)));
        entries.append({QString::fromLocal8Bit(fields.at(0)), fields.at(2).toUInt()});
    }
    return entries;
}

QStringList names(const QAbstractItemModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        result << model.index(row, 0).data().toString();
    }
    return result;
}

} // namespace

class AccountListModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsTheNameService_data()
    {
        QTest::addColumn<QString>("database");
        QTest::newRow("users") << QStringLiteral("passwd");
        QTest::newRow("groups") << QStringLiteral("group");
    }

    void listsTheNameService()
    {
        QFETCH(QString, database);
        const auto expected = getent(database);
        QVERIFY2(!expected.isEmpty(), "getent lists nothing");

        auto model = makeModel(database);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        QCOMPARE(model->filter(), AccountListModel::All);

        const QStringList listed = names(*model);
        QCOMPARE(listed.value(0), QStringLiteral("root"));
        QCOMPARE(listed.size(), expected.size());
        QHash<QString, quint32> ids;
        for (const auto &entry : expected) {
            ids.insert(entry.first, entry.second);
        }
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            QVERIFY2(ids.contains(listed.at(row)), qPrintable(listed.at(row)));
            QCOMPARE(index.data(AccountListModel::IdRole).toUInt(), ids.value(listed.at(row)));
            QCOMPARE(index.data(Qt::EditRole).toString(), listed.at(row));
        }

        // After root, by name with letters compared without case: the order a reader scans.
        for (int row = 2; row < listed.size(); ++row) {
            const QString &a = listed.at(row - 1);
            const QString &b = listed.at(row);
            const int folded = a.compare(b, Qt::CaseInsensitive);
            QVERIFY2(folded < 0 || (folded == 0 && a < b), qPrintable(a + QStringLiteral(" before ") + b));
        }
    }

    void filtersSplitTheList_data()
    {
        listsTheNameService_data();
    }

    void filtersSplitTheList()
    {
        QFETCH(QString, database);
        auto model = makeModel(database);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        const QStringList all = names(*model);

        model->setFilter(AccountListModel::Regular);
        const QStringList regular = names(*model);
        model->setFilter(AccountListModel::System);
        const QStringList system = names(*model);
        QCOMPARE(system.value(0), QStringLiteral("root"));
        QVERIFY(!regular.contains(QStringLiteral("root")));

        QSet<QString> both = QSet<QString>(regular.begin(), regular.end()) & QSet<QString>(system.begin(), system.end());
        QVERIFY(both.isEmpty());
        QCOMPARE(regular.size() + system.size(), all.size());
        QCOMPARE(QSet<QString>(all.begin(), all.end()), QSet<QString>(regular.begin(), regular.end()) | QSet<QString>(system.begin(), system.end()));

        model->setFilter(AccountListModel::All);
        QCOMPARE(names(*model), all);

        // The filter in place: the list is not read a second time.
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        model->setFilter(AccountListModel::All);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(names(*model), all);
    }
};

QTEST_GUILESS_MAIN(AccountListModelTest)
#include "accountlistmodeltest.moc"
