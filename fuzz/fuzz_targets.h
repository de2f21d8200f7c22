// The fuzz targets: each runs one stage of the program on `data`, served as
// the file that stage opens, with no screen and no waiting, and returns
// whether everything that must hold afterwards held. The libFuzzer entry
// points (fuzz_main.cpp) and the corpus replay in the tests both call them.
#pragma once

#include <cstddef>
#include <cstdint>

bool fuzz_control_file(const uint8_t* data, size_t size);
bool fuzz_data_file(const uint8_t* data, size_t size);
bool fuzz_max_log(const uint8_t* data, size_t size);
bool fuzz_bw_log(const uint8_t* data, size_t size);
bool fuzz_sx_log(const uint8_t* data, size_t size);
// The whole run, every stage in order up to the commit. The input is seven
// files, separated by kWholeRunSeparator: the control file, Penscore.Dat,
// the Max, BlueWave and Silver Xpress logs, Penscore.Pos and Penscore.Day;
// files the input does not reach are missing.
bool fuzz_whole_run(const uint8_t* data, size_t size);
inline constexpr const char* kWholeRunSeparator = "\n~~~~\n";
