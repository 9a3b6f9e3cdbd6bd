#pragma once
// The gallery's pages. Each returns a widget ready to show or to grab.
#include <QWidget>

class TCommBaseForm;

// A 10,000-item head list in the large layout next to one in the small layout.
QWidget* MakeHeadListPage();
// Every graphic-button state, alignment, frame and arrow, over the skin's tool band.
QWidget* MakeButtonPage();
// All 115 faces, animated.
QWidget* MakeFacePage();
// The face grid as the face picker lays it out: every face above a sample most-used row.
QWidget* MakeFaceListPage();
// Every PNG picture of the skin with its name.
QWidget* MakeSkinSheetPage();
// A sizeable base form with tool buttons and the skinned standard controls.
TCommBaseForm* MakeBaseForm();
// A dialog-style base form (close button only).
TCommBaseForm* MakeDialogForm();
