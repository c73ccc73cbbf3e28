#pragma once
// Files named by the project documents are found through project_file (project/project_folder.hpp), which
// refuses anything but a plain name inside the folder and refuses symbolic links.

#include "project/project_folder.hpp"
