// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmailListCellDelegate.h"

#include "Theme.h"

#include <QPainter>

// Paints a cell from the model's background, foreground and font roles alone, so a selected cell
// shows only through the colour that the model returns.
void EmailListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const QRect cell = option.rect;
  painter->fillRect(cell, index.data(Qt::BackgroundRole).value<QColor>());
  painter->setPen(qcolor(THEME.grid_border));
  // drawRect covers one pixel more than the given size: a cell 60 px wide is framed from 0 to 59.
  painter->drawRect(cell.adjusted(0, 0, -1, -1));
  painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
  painter->setFont(index.data(Qt::FontRole).value<QFont>());
  painter->drawText(cell.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(Qt::DisplayRole).toString());
}
