// The fuzz targets: each runs one stage of the program on `data`, served as
// the file that stage opens, with no screen and no waiting, and returns
// whether everything that must hold afterwards held. The libFuzzer entry
// points (fuzz_main.cpp) and the corpus replay in the tests both call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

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

// Whether every bracket of `bulletin` from `from` on opens one of the `known`
// MECCA tokens or is a doubled, literal one: a writer's name must never
// become a token. The fuzzer and the bulletin tests both check with it.
bool only_known_tokens(const std::string& bulletin, size_t from,
                       std::initializer_list<std::string_view> known);
