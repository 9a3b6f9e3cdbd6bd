#pragma once
// The skin's font and the one style sheet the skinned standard controls (TzpEdit, TzpComboBox,
// TzpTabCtrl, TzpPopupMenu ...) follow. ZpApplySkin sets both on the application once at start.
#include <QFont>
#include <QString>

class QApplication;

// The forms' font: a 12-pixel Song-style CJK font where installed, else the CJK sans font.
QFont ZpSkinFont(int pixelSize = 12, bool bold = false);
const QString& ZpSkinStyleSheet();
void ZpApplySkin(QApplication& app);
