// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

#pragma once

#include "modelparamdescription.h"

#include "auditstorage.h"
#include "expression.h"
#include "plaintext.h"
#include "utils.h"

#include <KLocalizedString>

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QVariant>

#include <cstddef>

// A table over a list of records. Each column is named by a parameter key of
// Adapter::paramDescr; Adapter (static members only) reads and writes a record by key.
// The few presentation rules that depend on the record type are chosen by Adapter::id():
// 0 devices, 1 rules, 2 expressions, 3 MAC categories, 4 audit events.
template<typename T, typename Adapter>
class TableModel : public QAbstractTableModel
{
public:
    explicit TableModel(const QList<T> &items, QObject *parent = nullptr)
        : QAbstractTableModel(parent)
        , m_items(items)
    {
    }

    ~TableModel() override = default;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A table: the cells have no children (a view would otherwise recurse into them).
        return parent.isValid() ? 0 : m_items.size();
    }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(Adapter::paramDescr.size());
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!isValidCell(index)) {
            return {};
        }
        const int column = index.column();
        const QVariant value = Adapter::paramValueToView(m_items.at(index.row()), Adapter::paramDescr[column].param);
        const bool checkBoxColumn = m_checkBoxColumns.contains(column);
        const bool categories = Adapter::id() == CategoryAdapterId;
        const QPair<int, bool> pair = categories ? toPair(value) : QPair<int, bool>(0, false);

        switch (role) {
        case Qt::DisplayRole:
            if (checkBoxColumn) {
                return categories ? QVariant(pair.first) : QVariant();
            }
            return displayValue(column, value);
        case Qt::DecorationRole: {
            const auto icon = m_icons.constFind(column);
            return icon == m_icons.constEnd() ? QVariant() : QVariant(*icon);
        }
        case Qt::EditRole:
            return value;
        case Qt::ToolTipRole:
            if (checkBoxColumn) {
                const bool on = categories ? pair.second : value == QVariant(int(Qt::Checked));
                return on ? i18nd(Utils::TranslationDomain, "Enable") : i18nd(Utils::TranslationDomain, "Disable");
            }
            if (Adapter::id() == AuditAdapterId && column == columnOf(QStringLiteral("event"))) {
                return PlainText::toolTip(AuditStorage::eventDescription(value.toString()));
            }
            return plainToolTip(displayValue(column, value));
        case Qt::CheckStateRole:
            if (!checkBoxColumn) {
                return {};
            }
            if (categories) {
                return int(pair.second ? Qt::Checked : Qt::Unchecked);
            }
            return Adapter::id() == AuditAdapterId ? value : QVariant();
        default:
            return {};
        }
    }

    // Writes one cell through the adapter and tells the views. The role only decides whether the
    // write is let through; the adapter receives just the key and the value.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override
    {
        if (!isValidCell(index)) {
            return false;
        }
        // Models that are not editable still take check-box clicks.
        if (role != Qt::CheckStateRole && !m_editable) {
            return false;
        }
        // The non-const access detaches a list still shared with a caller, so copies given out
        // earlier by items() keep the old record.
        Adapter::setValueFromView(m_items[index.row()], Adapter::paramDescr[index.column()].param, value);
        Q_EMIT dataChanged(index, index);
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || std::size_t(section) >= Adapter::paramDescr.size()) {
            return {};
        }
        return Adapter::paramDescr[section].title;
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!isValidCell(index)) {
            return Qt::NoItemFlags;
        }
        Qt::ItemFlags result = QAbstractTableModel::flags(index);
        // The box can be toggled without m_editable, in step with setData, which lets check-state
        // writes past that flag.
        if (m_checkBoxColumns.contains(index.column())) {
            result |= Qt::ItemIsUserCheckable;
        }
        if (m_editable) {
            result |= Qt::ItemIsEditable;
        }
        return result;
    }

    // Only one column carries an icon at a time; -1 shows none.
    void setIconColumn(const QIcon &icon, int column)
    {
        // Neither this nor the check-box and editable setters signal the views, so call them
        // before the model is shown, or a view may keep its old look.
        m_icons.clear();
        m_icons.insert(column, icon);
    }

    void addItem(const T &item)
    {
        // The size before the append is the new row's index: with three items the new one becomes
        // row 3. Views must hear of it before the list grows.
        const int row = m_items.size();
        beginInsertRows(QModelIndex(), row, row);
        m_items.append(item);
        endInsertRows();
    }

    // A row that does not exist leaves the list and the views untouched.
    void deleteItem(int row)
    {
        if (row < 0 || row >= m_items.size()) {
            return;
        }
        beginRemoveRows(QModelIndex(), row, row);
        m_items.removeAt(row);
        endRemoveRows();
    }

    void clearItems()
    {
        // An empty list would announce rows 0 to -1, which beginRemoveRows does not accept. With
        // three items the range is 0 to 2.
        if (m_items.isEmpty()) {
            return;
        }
        beginRemoveRows(QModelIndex(), 0, m_items.size() - 1);
        m_items.clear();
        endRemoveRows();
    }

    void setItems(const QList<T> &items)
    {
        // A reset makes views drop their selection and invalidates persistent indexes, so callers
        // must look up rows again afterwards.
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    // As setItems(reload()), inside one model reset, but the rows are let go of before
    // reload() runs: a list this model shared is then its owner's alone, and the owner can
    // refill it in place instead of building a second one while the first is still held.
    // reload() must not run an event loop: the views would paint a model in its reset.
    template<typename Reload>
    void reloadItems(Reload reload)
    {
        beginResetModel();
        m_items = QList<T>();
        m_items = reload();
        endResetModel();
    }

    void setCheckBoxColumns(const QList<int> &columns)
    {
        m_checkBoxColumns = columns;
    }

    void setEditable(bool editable)
    {
        m_editable = editable;
    }

    // Returns an implicitly shared copy: cheap to take, and changing it does not touch the model.
    QList<T> items() const
    {
        return m_items;
    }

    // Finds a column by key, so the presentation rules survive a reordering of paramDescr; "event"
    // in AuditAdapter gives 2. The -1 for an unknown key matches no valid column.
    static int columnOf(const QString &param)
    {
        for (std::size_t i = 0; i < Adapter::paramDescr.size(); ++i) {
            if (Adapter::paramDescr[i].param == param) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

private:
    // These must equal what the adapters' id() methods return; a mismatch still compiles but drops
    // the special handling.
    static constexpr int ExpressionAdapterId = 2;
    static constexpr int CategoryAdapterId = 3;
    static constexpr int AuditAdapterId = 4;

    // QModelIndex::isValid already rules out negative rows and columns, so the cast of the column
    // cannot wrap. An index from a proxy model fails the model check and must be mapped to this
    // model first.
    bool isValidCell(const QModelIndex &index) const
    {
        return index.isValid() && index.model() == this && index.row() < m_items.size() && std::size_t(index.column()) < Adapter::paramDescr.size();
    }

    static QPair<int, bool> toPair(const QVariant &value)
    {
        if (value.canConvert<QPair<int, bool>>()) {
            return value.value<QPair<int, bool>>();
        }
        return {0, false};
    }

    // Expression types and operators travel as numbers and are shown by their record names.
    static QVariant displayValue(int column, const QVariant &value)
    {
        if (Adapter::id() == ExpressionAdapterId) {
            if (column == columnOf(QStringLiteral("type"))) {
                return Expression::recordTypeName(static_cast<Expression::ExpressionType>(value.toInt()));
            }
            if (column == columnOf(QStringLiteral("operation"))) {
                return Expression::recordOperatorName(static_cast<Expression::OperatorType>(value.toInt()));
            }
        }
        return value;
    }

    // Names and values come from records that any authorized client may have written.
    static QVariant plainToolTip(const QVariant &value)
    {
        return value.userType() == QMetaType::QString ? QVariant(PlainText::toolTip(value.toString())) : value;
    }

    // No real column is -1, so no check boxes appear until setCheckBoxColumns is called.
    QList<int> m_checkBoxColumns{-1};
    QHash<int, QIcon> m_icons;
    QList<T> m_items;
    bool m_editable = false;
};
