// The saved table file: UTF-8 text that sfdisk takes as a script (its header and partition lines
// as `sfdisk --dump` writes them), with comment lines that it skips: the disk and the time, the
// attribute bits sfdisk cannot express, the problems the checks found, and every sector of the
// table byte for byte with its LBA and CRC-32. And the check report shown by Check disk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/table/table_checks.h"
#include "core/table/table_image.h"
#include "platform/drive_io.h"

// Receives the text as it is made, in pieces; false stops the writing (the sink failed).
using TextSink = bool (*)(void* context, const char* text, size_t length);

// The whole file for table: its first comment line (the program, the disk, the time), the sfdisk
// header, one line per partition named "PhysicalDrive<n>p<k>" (followed by a comment where it holds
// attribute bits sfdisk cannot write), the problems check found (in language), then every sector.
// False where the sink failed.
bool WriteTableText(const TableImage& table, const TableCheck& check, const UtcTime& when,
                    ReportLanguage language, TextSink sink, void* context);

// The longest line a partition line can be (with its terminator).
constexpr size_t TABLE_LINE_SIZE = 512;

// One partition line of the table in the file's format, without its line end: the k-th partition
// line (0-based) of what WriteTableText writes for table. False past the last. *number is the
// partition's number as sfdisk numbers it (GPT: entry index + 1; MBR: 1-4, logical from 5).
bool FormatTablePartitionLine(const TableImage& table, unsigned k, unsigned* number, char* out, size_t outSize);

// Check disk's report of table: the disk, every partition in sfdisk's numbering, the problems
// (or the line that there are none); UTF-8, lines ended by "\r\n" as an edit control shows them.
bool WriteCheckReport(const TableImage& table, const TableCheck& check, ReportLanguage language,
                      TextSink sink, void* context);
