/*
 * Builds the label as a Qt child of its tile and releases the parsed LUT it holds when destroyed.
 */
#include "gui/ui/lutThumbnailItem.h"

#include "gui/ui/lutItem.h"

lutThumbnailItem::lutThumbnailItem(lutItem *item, processingProject *project, QWidget *parentWidget, int id,
                                   const QString &path)
    : QLabel(item), project(project), parentWidget(parentWidget), item(item), id(id), path(path)
{
}

lutThumbnailItem::~lutThumbnailItem()
{
    release3DLUT(&lut);
}
