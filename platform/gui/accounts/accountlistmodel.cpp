// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "accountlistmodel.h"

#include <QFile>
#include <QSet>

#include <algorithm>

namespace {

// UID_MIN/UID_MAX (or GID_...) from login.defs, with shadow's defaults where it says nothing.
QPair<quint32, quint32> regularRange(const char *keyPrefix)
{
    const QByteArray minKey = QByteArray(keyPrefix) + "_MIN";
    const QByteArray maxKey = QByteArray(keyPrefix) + "_MAX";
    quint32 minimum = 1000;
    quint32 maximum = 60000;
    QFile file(QStringLiteral("/etc/login.defs"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() < 2 || words.front().startsWith('#')) {
                continue;
            }
            bool ok = false;
            const quint32 value = words.at(1).toUInt(&ok);
            if (ok && words.front() == minKey) {
                minimum = value;
            } else if (ok && words.front() == maxKey) {
                maximum = value;
            }
        }
    }
    return {minimum, maximum};
}

bool before(const QString &a, const QString &b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

} // namespace

AccountListModel::AccountListModel(const char *prefix, QObject *parent)
    : QAbstractListModel(parent)
    , keyPrefix(prefix)
{
}

AccountListModel::Filter AccountListModel::filter() const
{
    return currentFilter;
}

void AccountListModel::setFilter(Filter filter)
{
    // The name service may be a directory server: listing it is not cheap.
    if (filter == currentFilter) {
        return;
    }
    currentFilter = filter;
    reload();
}

void AccountListModel::reload()
{
    // Only the two filters that split the list need the ranges of login.defs.
    const QPair<quint32, quint32> regular = currentFilter == All ? QPair<quint32, quint32>() : regularRange(keyPrefix);
    QList<Account> kept;
    QSet<QString> seen;
    for (const Account &account : readAccounts()) {
        // The same name from two sources (files and LDAP, say): the name service resolves
        // it to the first, so that is the one listed.
        if (account.name.isEmpty() || seen.contains(account.name)) {
            continue;
        }
        seen.insert(account.name);
        const bool isRegular = account.id >= regular.first && account.id <= regular.second;
        if (currentFilter == All || (currentFilter == Regular) == isRegular) {
            kept.append(account);
        }
    }
    std::sort(kept.begin(), kept.end(), [](const Account &a, const Account &b) {
        const bool aRoot = a.name == QLatin1String("root");
        const bool bRoot = b.name == QLatin1String("root");
        if (aRoot != bRoot) {
            return aRoot;
        }
        return before(a.name, b.name);
    });

    beginResetModel();
    accounts = kept;
    endResetModel();
}

int AccountListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : accounts.size();
}

QVariant AccountListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return QVariant();
    }
    const Account &account = accounts.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return account.name;
    case IdRole:
        return account.id;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> AccountListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    return names;
}
