/*
 * Builds the rows of the preset table and defines how they sort. fillPresetModel makes a name cell
 * and a group cell from each entry. The group cell carries the built-in flag in Qt::UserRole, and
 * its operator< compares that flag, then the group text, then the name found in column 0 of the
 * same row.
 */
#include "gui/batch/batchPresetGroupItem.h"

#include "engine/core/programOptionsSettings.h"
#include "gui/core/startup.h"

#include <QCoreApplication>
#include <QStandardItemModel>

batchPresetGroupItem::batchPresetGroupItem(const QString &text, bool builtIn) : QStandardItem(text)
{
    setData(builtIn, Qt::UserRole);
    setEditable(false);
}

bool batchPresetGroupItem::operator<(const QStandardItem &other) const
{
    const bool builtIn = data(Qt::UserRole).toBool(), otherBuiltIn = other.data(Qt::UserRole).toBool();
    if (builtIn != otherBuiltIn)
        return builtIn;
    const int byGroup = text().compare(other.text(), Qt::CaseInsensitive);
    if (byGroup != 0)
        return byGroup < 0;
    const QStandardItemModel *m = model();
    const QStandardItemModel *otherModel = other.model();
    if (!m || !otherModel)
        return false;
    // A row without a name cell compares as an empty name, ahead of the named rows of its group.
    const QString name = m->item(row(), 0) ? m->item(row(), 0)->text() : QString();
    const QString otherName = otherModel->item(other.row(), 0) ? otherModel->item(other.row(), 0)->text() : QString();
    return name.compare(otherName, Qt::CaseInsensitive) < 0;
}

void fillPresetModel(QStandardItemModel *model, const QList<batchPresetEntry_t> &entries, int rowHeight)
{
    // Removing the rows keeps the column headers, which clear() would drop.
    model->removeRows(0, model->rowCount());
    const QString builtInGroup = "* " + QCoreApplication::translate("batch", "Built-in");
    for (const batchPresetEntry_t &entry : entries) {
        auto *nameItem = new QStandardItem(entry.displayName);
        // The cell shows displayName, so the entry's own name is kept here.
        nameItem->setData(entry.name, Qt::UserRole);
        nameItem->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        nameItem->setCheckState(Qt::Unchecked);
        nameItem->setSizeHint(QSize(-1, rowHeight));
        auto *groupItem = new batchPresetGroupItem(entry.builtIn ? builtInGroup : entry.group, entry.builtIn);
        model->appendRow({nameItem, groupItem});
    }
}

int batchPresetRowHeight(double scale)
{
    const bool plain = noHighDpiScaling || !settingsStore || settingsStore->devicePixelRatio == 1.0;
    // At 144 DPI this gives 1728 / 144 = 12, and a scale of 1.5 makes it 18; max() prevents a
    // division by zero.
    const double height = plain ? 18.0 : 1728.0 / std::max(1, settingsStore->logicalDpi);
    return int(height * scale);
}
