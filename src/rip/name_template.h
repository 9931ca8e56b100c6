// --name: the file names of saved samples built from a template of fields,
// "{module}-{index}{ext}" and the like.
#pragma once
#include <cstdint>
#include <string>

#include "modules/sample_table.h"

// Why a template cannot be used ("unknown field {x}", ...); empty when it
// can. Fields: {module}, {index}, {name}, {file_name}, {ext}; the text
// around them must be printable ASCII without '/'.
std::string name_template_problem(const std::string& name_template);

// What a template's fields stand for, for one sample.
struct NameFields {
    std::string module;   // the module's file name, without folders
    int index = 0;
    const SampleEntry* entry = nullptr;
    uint8_t format = 0;   // a SaveFormat, for {ext}
};

// The template filled in, as a file name of the sample table (code page 437,
// at most 12 characters): {module} is the module's name without its
// extension, {index} two digits, {name} and {file_name} the entry's fields
// without their closing blanks, {ext} the format's extension with its dot.
// Every field is made safe as file names are (separators and control codes
// become '_'); a longer result keeps its extension and loses the end of
// the part before it. The extension is the template's own: it starts at
// the last dot of the template's text, of {ext} or of {file_name}, never
// at a dot of {name} or {module}. Result: where it starts, -1 for none.
int fill_name_template(const std::string& name_template, const NameFields& fields,
                       char (&file_name)[sizeof(SampleEntry::file_name)]);
