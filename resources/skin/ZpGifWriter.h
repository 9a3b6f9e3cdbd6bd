#pragma once
// Writes an endlessly looping animated GIF with giflib. Pixels below half opacity become the
// transparent index; the rest are flattened over white (GIF transparency is one bit).
#include <QImage>
#include <string>
#include <vector>

bool WriteAnimatedGif(const std::string& path, const std::vector<QImage>& frames, int delayCs,
                      std::string& error);
