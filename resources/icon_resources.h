#pragma once

// The icons compiled into the program: ":/icons/pelmar.svg" (the application logo), its bitmaps
// ":/icons/pelmar_<size>.png" (16 to 1024), and the single-colour line icons ":/icons/icon_files/<name>.svg".
namespace pelmar::resources {

// Makes sure the icon resources are linked in and registered. The resources live in a static library, whose
// registration a linker would otherwise drop as unreferenced; calling this once from any user is enough. Safe
// to call any number of times, before or after QApplication exists.
void init_icons();

}  // namespace pelmar::resources
