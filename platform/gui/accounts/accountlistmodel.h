// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

// A list of the system's accounts (users or groups) as the name service gives them, so that
// accounts from LDAP or SSSD appear beside the local ones. The display text is the name.
// Order: "root" first, then the other names by code point, letters compared without case, so
// the order is the same in every locale and on every reload.
class AccountListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Filter {
        All = 0, // every account
        Regular = 1, // the ids login.defs gives to people (1000 to 60000 unless it says otherwise)
        System = 2, // the others, root among them
    };
    Q_ENUM(Filter)

    // The numeric id (uid or gid) of a row, as a quint32.
    static constexpr int IdRole = Qt::UserRole + 1;

    Filter filter() const;
    // Keeps the accounts the filter lets through, read anew when the filter changes; the
    // filter in place changes nothing (a fresh model has read them already).
    void setFilter(Filter filter);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    struct Account
    {
        QString name;
        quint32 id;
    };

    // keyPrefix: "UID" or "GID", for the ranges of login.defs.
    AccountListModel(const char *keyPrefix, QObject *parent);

    // Every entry of the name service, in its order; duplicates are dropped by the caller.
    virtual QList<Account> readAccounts() const = 0;

    // Called by the subclasses' constructors, once readAccounts() can be called.
    void reload();

private:
    const char *keyPrefix;
    Filter currentFilter = All;
    QList<Account> accounts;
};
