// Encoded-zoom magnification calibration file.
#include "config/zoom_cal.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/bounded_text.hpp"
#include "core/c_boundary.hpp"
#include "core/directories.h"
#include "core/errors.h"
#include "core/hook_block.hpp"
#include "core/memory.h"
#include "core/number_text.hpp"
#include "core/print.h"
#include "platform/file_handle.hpp"
#include "platform/file_times.hpp"
#include "platform/paths.hpp"

namespace {

// The default file, HVS\ZoomCal.txt on Windows, in the platform's own spelling.
std::string default_file()
{
    return vx::platform::join_path("HVS", "ZoomCal.txt");
}

// fgets takes at most 511 characters of a line per call.
constexpr int kLineSize = 512;
// Values beyond this are refused before the float cast of the magnification. An infinite value
// also fails the fabs test.
constexpr double kMaxMagnitude = 3.4028234663852886e38;  // largest single
constexpr double kMinMagnification = 0.5;
constexpr double kMaxMagnification = 6;

using Message = vx::BoundedText;

// Both numbers of a pair line, by the first of the three accepted layouts that
// yields two: "%lf %lf", "%lf,%lf" and "%lf, %lf" (a number scan skips the blanks
// before it, so the last two are one rule: a comma right after the first number).
// Read on the locale-free path. NaN is no number here: it would pass every range
// test.
bool scan_pair(const char *line, double &position, double &magnification)
{
    // For "12.5, 1.2", the first scan stops at the comma. The second scan fails there, so a scan
    // restarts after the comma and skips the blank. "12.5 ,1.2" is refused because the character
    // after 12.5 is a blank, not a comma.
    const char *after = vx::scan_real(line, position);
    if (after == nullptr)
        return false;
    if (vx::scan_real(after, magnification) == nullptr &&
        (*after != ',' || vx::scan_real(after + 1, magnification) == nullptr))
        return false;
    return !std::isnan(position) && !std::isnan(magnification);
}

// Declared here so hvs_zoom_cal_load can pass control to it through vx::guarded.
int load(hvs_zoom_settings *zoom, char *message, size_t message_size);

}  // namespace

extern "C" void hvs_zoom_cal_table_free(hvs_zoom_cal_table *table)
{
    if (table == nullptr)
        return;
    // count is reset with pairs, so the table reads as empty (count 0) afterwards.
    u_mem_free(table->pairs);
    table->pairs = nullptr;
    table->count = 0;
}

extern "C" void hvs_zoom_settings_init(hvs_zoom_settings *zoom)
{
    if (zoom == nullptr)
        return;
    // All zero means no settings file name (the default is used), an empty table and no kept name
    // or times.
    std::memset(zoom, 0, sizeof *zoom);
}

extern "C" void hvs_zoom_settings_free(hvs_zoom_settings *zoom)
{
    if (zoom == nullptr)
        return;
    // cal_file_name is not released. It is not owned, so the settings can be loaded again
    // afterwards.
    hvs_zoom_cal_table_free(&zoom->table);
    u_mem_free(zoom->loaded_file);
    zoom->loaded_file = nullptr;
    zoom->loaded_modified = 0;
    zoom->loaded_changed = 0;
}

extern "C" int hvs_zoom_cal_read(const char *path, hvs_zoom_cal_table *table, char *message,
                                 size_t message_size)
{
    // Constructed before the parameter checks, so every return, including ERR_INVALID_PARAM, has
    // passed through it.
    Message msg(message, message_size);
    if (path == nullptr || table == nullptr)
        return ERR_INVALID_PARAM;
    // The table is released first, so it stays empty on every failure below.
    hvs_zoom_cal_table_free(table);
    vx::platform::FileHandle file = vx::platform::open_file_handle(path, "r");
    if (!file) {
        msg.add(" Cannot open HVS encoded zoom magnification calibration file \"%s\" \n", path);
        return ERR_HVS_ENC_ZOOM_CANT_OPEN_CAL_FILE;
    }

    // Pairs are gathered on the stack, at most HVS_ZOOM_CAL_MAX_PAIRS, and copied to an exact-size
    // block only once the whole file has passed.
    hvs_zoom_cal_pair pairs[HVS_ZOOM_CAL_MAX_PAIRS];
    int count = 0;
    // The first reason found stops the loop. reason_has_line says whether the message quotes the
    // offending line.
    char reason[160] = "";
    bool reason_has_line = false;
    char line[kLineSize] = "";
    int line_no = 1;

    // The title line is read and discarded. An empty file reports too few pairs without quoting a
    // line.
    if (std::fgets(line, sizeof line, file.get()) == nullptr) {
        std::snprintf(reason, sizeof reason,
                      " Too few position and magnification value pairs (minimum is %d) \n",
                      HVS_ZOOM_CAL_MIN_PAIRS);
    }
    while (reason[0] == '\0' && std::fgets(line, sizeof line, file.get()) != nullptr) {
        ++line_no;
        // The newline is cut first, then a carriage return, so CRLF files read like LF ones.
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        reason_has_line = true;
        double position = 0;
        double magnification = 0;
        // The checks run in this order and the first failure wins. A blank line after the title
        // fails the format check.
        if (!scan_pair(line, position, magnification)) {
            std::snprintf(reason, sizeof reason,
                          " Expected two numbers (position and magnification) separated by a "
                          "comma and/or space. \n");
        } else if (std::fabs(position) > kMaxMagnitude || std::fabs(magnification) > kMaxMagnitude) {
            std::snprintf(reason, sizeof reason, " Magnitude of number is unreasonable. \n");
        } else if (count == HVS_ZOOM_CAL_MAX_PAIRS) {
            std::snprintf(reason, sizeof reason,
                          " Too many position and magnification value pairs (maximum is %d). \n",
                          HVS_ZOOM_CAL_MAX_PAIRS);
            reason_has_line = false;
        } else if (position < 0) {
            std::snprintf(reason, sizeof reason, " Position value is out of range [%g,%g] \n", 0.0,
                          kMaxMagnitude);
        } else if (magnification < kMinMagnification || magnification > kMaxMagnification) {
            std::snprintf(reason, sizeof reason, " Magnification value is out of range [%g,%g] \n",
                          kMinMagnification, kMaxMagnification);
        } else if (count > 0 && position <= pairs[count - 1].position) {
            std::snprintf(reason, sizeof reason,
                          " Position values are not in strictly increasing order. \n");
        } else if (count > 0 && magnification <= pairs[count - 1].magnification) {
            std::snprintf(reason, sizeof reason,
                          " Magnification values are not in strictly increasing order. \n");
        } else {
            pairs[count].position = position;
            // The magnification is in 0.5 to 6 here, so it fits a float. The position keeps its
            // double.
            pairs[count].magnification = static_cast<float>(magnification);
            ++count;
        }
    }
    // Covers a file whose pairs all passed but number fewer than two, such as a title and one
    // pair.
    if (reason[0] == '\0' && count < HVS_ZOOM_CAL_MIN_PAIRS) {
        std::snprintf(reason, sizeof reason,
                      " Too few position and magnification value pairs (minimum is %d) \n",
                      HVS_ZOOM_CAL_MIN_PAIRS);
        reason_has_line = false;
    }
    if (reason[0] != '\0') {
        msg.add(" Error reading HVS encoded zoom magnification calibration file \"%s\" \n", path);
        msg.add("%s", reason);
        if (reason_has_line) {
            // An empty line is named by its number alone.
            if (line[0] != '\0')
                msg.add(" Error in line %d: \n  %s \n", line_no, line);
            else
                msg.add(" Error in line %d \n", line_no);
        }
        return ERR_HVS_ENC_ZOOM_INVALID_CAL_FILE;
    }

    // count is at least HVS_ZOOM_CAL_MIN_PAIRS here, so the block is never zero-sized.
    vx::HookPtr<hvs_zoom_cal_pair> block = vx::hook_alloc<hvs_zoom_cal_pair>(static_cast<std::size_t>(count));
    if (!block)
        return ERR_NO_MEM;
    std::memcpy(block.get(), pairs, static_cast<std::size_t>(count) * sizeof(hvs_zoom_cal_pair));
    table->pairs = block.release();
    table->count = count;
    return 0;
}

extern "C" int hvs_zoom_cal_load(hvs_zoom_settings *zoom, char *message, size_t message_size)
{
    // Only the message object is built, so the caller's buffer is handled as on every other
    // return.
    if (zoom == nullptr) {
        const Message emptied(message, message_size);
        return ERR_INVALID_PARAM;
    }
    return vx::guarded([&] { return load(zoom, message, message_size); });
}

namespace {

int load(hvs_zoom_settings *zoom, char *message, size_t message_size)
{
    Message msg(message, message_size);
    // Reuse needs a table and a kept name. If the kept file's times can no longer be read, the
    // name is dropped and the file is found again from the settings or the default. Equal modified
    // and changed times return 0 with nothing read.
    if (zoom->table.count > 0 && zoom->loaded_file != nullptr) {
        vx::platform::FileTimes now;
        if (!vx::platform::file_times(zoom->loaded_file, now)) {
            u_mem_free(zoom->loaded_file);
            zoom->loaded_file = nullptr;
        } else if (now.modified == zoom->loaded_modified && now.changed == zoom->loaded_changed) {
            return 0;
        }
    }

    // The name to read: the kept one, else the settings' or the default, found.
    const char *path = zoom->loaded_file;
    if (path == nullptr) {
        const std::string fallback = default_file();
        // fallback must outlive name, which may point into it.
        const char *name = zoom->cal_file_name != nullptr ? zoom->cal_file_name : fallback.c_str();
        const char *found = nullptr;
        if (u_find_file(name, &found) != 0 || found == nullptr) {
            msg.add(" Cannot access HVS encoded zoom magnification calibration file \"%s\" \n", name);
            // A missing file drops the old table and name, as every failure here does.
            hvs_zoom_settings_free(zoom);
            return ERR_HVS_ENC_ZOOM_CANT_OPEN_CAL_FILE;
        }
        path = found;
    }

    hvs_zoom_cal_table fresh{};
    // The file is read into a separate table, and the old one is released only after the read
    // finishes.
    int rc = hvs_zoom_cal_read(path, &fresh, message, message_size);
    char *kept = nullptr;
    if (rc == 0) {
        // The path is copied because it may be the kept name, freed at the next free, or a name
        // from u_find_file.
        const std::size_t length = std::strlen(path);
        vx::HookPtr<char> copy = vx::hook_alloc<char>(length + 1);
        if (!copy) {
            hvs_zoom_cal_table_free(&fresh);
            rc = ERR_NO_MEM;
        } else {
            std::memcpy(copy.get(), path, length + 1);
            kept = copy.release();
        }
    }
    // path may be the kept name itself: it is released only from here on.
    hvs_zoom_settings_free(zoom);
    if (rc != 0)
        return rc;

    // Ownership of fresh.pairs and the copied name passes to the settings.
    zoom->table = fresh;
    zoom->loaded_file = kept;
    // u_print_hook() yields a printf-style function, which is called at once.
    u_print_hook()("HVS encoded zoom calibration data loaded from file %s\n", kept);
    vx::platform::FileTimes times;
    // If the times cannot be read, both stay 0 from the free above, and the next load compares
    // against 0.
    if (vx::platform::file_times(kept, times)) {
        zoom->loaded_modified = times.modified;
        zoom->loaded_changed = times.changed;
    }
    return 0;
}

}  // namespace

extern "C" int hvs_zoom_cal_setup(hvs_zoom_settings *zoom)
{
    // No message buffer is given. A missing file yields 0 with no table, while an invalid file or
    // a lack of memory still returns its code.
    const int rc = hvs_zoom_cal_load(zoom, nullptr, 0);
    return rc == ERR_HVS_ENC_ZOOM_CANT_OPEN_CAL_FILE ? 0 : rc;
}
