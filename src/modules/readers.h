// The format readers. Each is entered with the table it fills freshly
// reset and the file positioned at offset 1084; each sets the table's count
// and fills entries 0 to count - 1.
//
// Each reader names the fields of every header it reads once, in a
// namespace per header (S3mInstrument, OktSample, ...): a field's offset
// from the start of its header (or of the file, for a file header) under
// the field's name; `size`, the bytes read at once; `name_bytes` and the
// like, how many bytes of a text field the entry takes.
#pragma once
#include "modules/sample_table.h"

void read_mod(ModuleTable& table);
void read_s3m(ModuleTable& table);
void read_s3m_variant(ModuleTable& table);
void read_stm(ModuleTable& table);
void read_669(ModuleTable& table);
void read_mtm(ModuleTable& table);
void read_ult(ModuleTable& table);
void read_far(ModuleTable& table);
void read_amf(ModuleTable& table);
void read_dsm(ModuleTable& table);
void read_psm(ModuleTable& table);
void read_med(ModuleTable& table);
void read_dmf(ModuleTable& table);
void read_okt(ModuleTable& table);

// Readers that decline a file of another layout than theirs (false); each is
// entered with the table freshly reset and the decoded image empty.
bool read_xm(ModuleTable& table);
bool read_it(ModuleTable& table);
