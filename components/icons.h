#pragma once

// The program's own pictures, drawn in code: the entries' images of the panes (small and
// large lists in the same order) and the program icon.

#include <QIcon>
#include <QList>
#include <QPixmap>

// Image indexes of the panes' entries; iiUpArrow is in the lists but no entry uses it.
// iiLinkedDocument is only ever drawn: a link not known to lead to a folder keeps the image
// index of a link and shows this picture (TOrvaListItem::PictureIndex).
enum TOrvaImageIndex : int {
    iiFolder = 0,
    iiLinkedFolder = 1,
    iiDocument = 2,
    iiUpArrow = 3,
    iiLinkedDocument = 4,
};

constexpr int OrvaSmallImageSize = 16;
constexpr int OrvaLargeImageSize = 32;

// One picture at the given edge length in pixels (16 and 32 are the designed sizes).
QPixmap OrvaDrawImage(TOrvaImageIndex index, int size);
// The five pictures in index order, 16 by 16 and 32 by 32.
QList<QPixmap> OrvaSmallImages();
QList<QPixmap> OrvaLargeImages();
// The program's icon (16 and 32 pixels): two folders with an arrow from one to the other.
QIcon OrvaProgramIcon();
