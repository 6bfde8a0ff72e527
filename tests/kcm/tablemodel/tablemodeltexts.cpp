// SPDX-FileCopyrightText: 2026 devicerules developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A loadable module over the table model library, loaded by tablemodeltranslationtest the
// way the settings application loads the plug-in: after the application and its language
// exist, so that the texts translated at load time can be seen.

#include "auditadapter.h"
#include "categoryadapter.h"
#include "devicesadapter.h"
#include "expressionadapter.h"
#include "rulesadapter.h"
#include "tablemodel.h"

#include <QStringList>

namespace {
template<typename T, typename A>
void appendTitles(QStringList &texts, const QList<T> &items = {})
{
    const TableModel<T, A> model(items);
    for (int section = 0; section < model.columnCount(); ++section) {
        texts << model.headerData(section, Qt::Horizontal).toString();
    }
}
} // namespace

// The column titles of the five tables, then the texts of an enabled and a disabled device
// and the two check-box tool tips of an audit row.
extern "C" Q_DECL_EXPORT QStringList devicerulesTableModelTexts()
{
    QStringList texts;
    appendTitles<Device, DevicesAdapter>(texts);
    appendTitles<Rule, RulesAdapter>(texts);
    appendTitles<Expression, ExpressionAdapter>(texts);
    appendTitles<MacAttribute, CategoryAdapter>(texts);
    appendTitles<Audit, AuditAdapter>(texts);

    Device disabled;
    disabled.setEnabled(false);
    const TableModel<Device, DevicesAdapter> devices({Device(), disabled});
    const int enabled = devices.columnOf(QStringLiteral("enabled"));
    texts << devices.data(devices.index(0, enabled)).toString() << devices.data(devices.index(1, enabled)).toString();

    Audit marked;
    marked.success = true;
    TableModel<Audit, AuditAdapter> audit({marked, Audit()});
    const int success = audit.columnOf(QStringLiteral("success_audit"));
    audit.setCheckBoxColumns({success});
    texts << audit.data(audit.index(0, success), Qt::ToolTipRole).toString() << audit.data(audit.index(1, success), Qt::ToolTipRole).toString();
    return texts;
}
