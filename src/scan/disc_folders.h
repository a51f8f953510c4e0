// Multi-disc albums: the folders of one album's discs, side by side under
// the album's folder ("Album/CD1", "Album/CD2"), make one album, its tracks
// named by disc ("1-01 Intro", "2-01 Outro").
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "scan/input_list.h"

namespace tonarium {

// The disc number a folder's name gives: "CD1", "cd 2", "CD-3", "Disc 1",
// "disc_02", "Disk 3", "Disc 1 - The Early Years", "CD2 (Live)" (any case;
// 1 to 99); empty for any other name.
std::optional<int> disc_number(std::string_view folder_name);

// Gives every track whose album is a disc folder the album of the folder
// above it, and its name the disc's number before it. Pictures planned
// before this stay in the disc's folder; the album's sheet is its first
// disc's.
void join_disc_folders(std::vector<ScanInput>& inputs);

}  // namespace tonarium
