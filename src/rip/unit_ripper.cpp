#include "rip/unit_ripper.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "export/save_sample.h"
#include "export/sf2_bank.h"
#include "export/sfz_bank.h"
#include "export/save_settings.h"
#include "modules/archive_library.h"
#include "modules/archive_members.h"
#include "modules/library_helper.h"
#include "modules/module_loader.h"
#include "modules/sample_data.h"
#include "modules/sample_table.h"
#include "platform/platform.h"
#include "rip/bank_save.h"
#include "rip/content_hash.h"
#include "rip/listing.h"
#include "rip/name_template.h"
#include "rip/output_names.h"
#include "rip/sample_file_save.h"
#include "rip/text_escape.h"

namespace fs = std::filesystem;

namespace {

// Sample data is hashed in pieces of this size.
constexpr size_t HASH_PIECE_BYTES = size_t(1) << 20;

std::string sample_label(int index) { return "sample " + std::to_string(index) + ": "; }

// Failures that no other sample of the module would escape: the folder
// takes no file at all, or no more bytes.
bool is_folder_failure(int error) {
    switch (error) {
        case EACCES: case EPERM: case EROFS: case ENOSPC: case EDQUOT: case ENOENT: case ENOTDIR: case EIO:
            return true;
        default:
            return false;
    }
}

// The lengths of the two places a loaded module's samples lie in: the
// module file and its decoded image (read once a module, not per sample).
struct SourceLengths {
    int64_t file = -1;
    int64_t image = -1;
    int64_t of(const SampleEntry& entry) const { return entry.in_image ? image : file; }
};

SourceLengths source_lengths(const LoadedModule& module) {
    SourceLengths lengths;
    lengths.file = module.file_length;
    lengths.image = module.image_length;
    return lengths;
}

// The bytes of a sample that its module holds.
uint64_t bytes_held(const SampleEntry& entry, const SourceLengths& lengths) {
    const int64_t length = lengths.of(entry);
    if (length <= 0 || entry.file_offset >= uint64_t(length)) return 0;
    uint64_t room = uint64_t(length) - entry.file_offset;
    return entry.length < room ? entry.length : room;
}

bool holds_all(const SampleEntry& entry, const SourceLengths& lengths) {
    const int64_t length = lengths.of(entry);
    return length >= 0 && uint64_t(entry.file_offset) + entry.length <= uint64_t(length);
}

// The content hash of a sample the module holds whole: of its bytes as the
// raw signed save writes them (decoded and signed the same way, piece by
// piece as saving moves them, since a packed sum restarts every piece);
// false when its bytes cannot be read.
bool hash_sample(const SampleEntry& entry, FileHandle source, ContentHash& hash) {
    static std::vector<uint8_t> buffer(HASH_PIECE_BYTES);
    const uint32_t piece_bytes = entry.packed ? SAMPLE_BUFFER_SIZE : uint32_t(HASH_PIECE_BYTES);
    if (dos_seek(source, int64_t(entry.file_offset), SEEK_FROM_START) != int64_t(entry.file_offset)) return false;
    SampleHasher hasher(true, false);
    DeltaState state;
    uint32_t left = entry.length;
    while (left > 0) {
        uint32_t count = left < piece_bytes ? left : piece_bytes;
        if (dos_read(source, buffer.data(), count) != int32_t(count)) return false;
        decode_piece(entry, state, buffer.data(), count, !entry.is_signed);
        hasher.add(buffer.data(), count);
        left -= count;
    }
    hash = hasher.finish();
    return true;
}

bool is_library_failure(uint16_t result) {
    return result == LOAD_LIBRARY_CRASHED || result == LOAD_LIBRARY_TIMED_OUT || result == LOAD_LIBRARY_OUT_OF_MEMORY;
}

// What became of libxmp on a file, in words: "libxmp crashed reading it
// (SIGSEGV)".
std::string library_failure_text(const ModuleRead& read) {
    if (read.code == LOAD_LIBRARY_TIMED_OUT)
        return "libxmp took longer than " + std::to_string(LIBRARY_TIME_LIMIT_SECONDS) + " s reading it";
    if (read.code == LOAD_LIBRARY_OUT_OF_MEMORY) return "libxmp ran out of memory reading it";
    const int signal = read.crash_signal;
    const char* name = signal > 0 ? sigabbrev_np(signal) : nullptr;
    if (name != nullptr) return std::string("libxmp crashed reading it (SIG") + name + ")";
    return "libxmp crashed reading it";
}

// The ripper's line for a save that did not complete: saving's own words,
// with the whole path and the whole reason.
std::string save_failure_text(const SaveResult& result, const SampleEntry& entry, int index) {
    if (result.kind == SaveKind::refused_loop) return result.path + ": " + save_refusal_text(result, entry, uint16_t(index));
    const SavePathMessage message = save_path_message(result, std::string::npos);
    if (message.lead.empty()) return save_refusal_text(result, entry, uint16_t(index));
    std::string text = message.lead + result.path + message.tail;
    // Saving's words for a file it could not create name no cause.
    if (result.kind == SaveKind::cannot_open) text += " (" + result.reason + ")";
    return text;
}

// The bare name of a path, whichever separator it uses.
std::string bare_name(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a module's samples carry in their files: its file's bare name.
std::string module_title(const std::string& path) { return bare_name(path); }

// A module's folder below the output folder, held open while its samples
// are saved (dos_hold_folder), and let go when the module is done.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() {
        if (held_) dos_release_folder(folder_);
    }

    // `folder` is the output folder joined with the names below it.
    bool hold(const std::string& output_folder, const std::string& folder, std::string& problem) {
        const std::string prefix = (fs::path(output_folder) / "").string();
        const bool below = folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0;
        held_ = below ? dos_hold_folder(output_folder, folder.substr(prefix.size()), problem)
                      : dos_hold_folder(folder, "", problem);
        folder_ = folder;
        return held_;
    }

private:
    bool held_ = false;
    std::string folder_;
};

// One module of the unit: where it comes from and what the run calls it.
struct ModuleSource {
    std::string path;        // in messages and listings
    std::string subfolder;   // for --folder-per-module
    std::string folder_name;
    bool named = false;
    bool in_archive = false;
    bool has_identity = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

class UnitRipper {
public:
    UnitRipper(const RipOptions& options, const RunLink& link) : options_(options), link_(link) {
        // The ripper's own formats are written by their own writers; a
        // bank's samples are WAV files with their loops.
        save_options_.format = options.format < SAVE_FORMAT_COUNT ? options.format : uint8_t(SAVE_WAV);
        save_options_.signed_output = effective_signed_output(options);
        save_options_.existing = options.no_clobber ? ExistingFile::keep : ExistingFile::replace;
        save_options_.wav_loop = (options.wav_loops && options.format == SAVE_WAV) || options.format == RIP_SFZ;
    }

    void run(const ModulePath& unit) {
        if (unit.path.size() >= MODULE_FILE_NAME_SIZE) {
            fail(unit.path, "the path is too long (at most " + std::to_string(MODULE_FILE_NAME_SIZE - 1) + " bytes)");
            flush();
            return;
        }
        try {
            set_module_file_name(unit.path);
            ModuleSource source{unit.path, unit.subfolder, module_folder_name(unit.path), unit.named, false};
            ModuleRead read = read_module_file(unit.path.c_str());
            const uint16_t result = read.code;
            // libxmp is asked before the archive readers: an archive it fails
            // on is still read as one. An archive that holds nothing (a file
            // of zeros reads as an empty tar) is no module, and says so as any
            // other file.
            const bool not_read = result == LOAD_NOT_SUPPORTED || is_library_failure(result);
            ArchiveKind kind = not_read ? archive_kind_with_members(unit.path) : ArchiveKind::none;
            if (kind != ArchiveKind::none) {
                rip_archive(unit, kind);
            } else {
                finish_load(source, read);
            }
        } catch (const std::bad_alloc&) {
            // Whatever could not be had is this path's failure; the run goes on.
            close_module();
            fail(unit.path, "out of memory");
        }
        flush();
    }

private:
    bool ripping() const { return options_.action == RipAction::rip; }

    void event(EventKind kind, const std::string& path, const std::string& text) {
        report_.events.push_back(RunEvent{kind, path, text});
    }
    void fail(const std::string& path, const std::string& reason) {
        event(EventKind::error, path, reason);
        ++report_.totals.failures;
    }
    void flush() {
        if (report_.events.empty() && report_.totals.modules == 0 && report_.totals.not_modules == 0) return;
        link_.report(std::move(report_));
        report_ = UnitReport{};
    }

    static void set_module_file_name(const std::string& name) {
        std::memset(module_file_name, 0, sizeof module_file_name);
        std::memcpy(module_file_name, name.data(), name.size() < MODULE_FILE_NAME_SIZE ? name.size()
                                                                                      : MODULE_FILE_NAME_SIZE - 1);
    }

    // An archive's modules, as files of a folder named after the archive.
    void rip_archive(const ModulePath& unit, ArchiveKind kind) {
        struct stat info{};
        bool identity = ::stat(unit.path.c_str(), &info) == 0;
        const std::string folder = fs::path(unit.subfolder).append(module_folder_name(unit.path)).string();
        ArchiveLimits limits;  // what a member held in memory may cost
        ArchiveVisitor visitor;
        auto member_source = [&](const std::string& member) {
            ModuleSource source;
            source.path = unit.path + "/" + member;
            std::string inner = safe_folder_path(safe_member_path(member));
            size_t slash = inner.find_last_of('/');
            source.subfolder = slash == std::string::npos ? folder : (fs::path(folder) / inner.substr(0, slash)).string();
            source.folder_name = module_folder_name(inner);
            source.in_archive = true;
            // A gzip file's one member is the file named: no module in it
            // is said so.
            source.named = unit.named && kind == ArchiveKind::gzip_file;
            source.has_identity = identity;
            source.device = uint64_t(info.st_dev);
            source.inode = uint64_t(info.st_ino);
            return source;
        };
        visitor.member = [&](const std::string& member, FileHandle& bytes) {
            ModuleSource source = member_source(member);
            // The default sample names come from the member's own name.
            set_module_file_name(bare_name(member));
            FileHandle file = bytes;
            bytes = NO_FILE;  // the load owns it now
            finish_load(source, read_module(file));
            flush();
        };
        visitor.not_module = [&](const std::string& member, const std::string& reason) {
            ModuleSource source = member_source(member);
            if (source.named) {
                fail(source.path, "not a module of a known format (" + reason + ")");
            } else {
                ++report_.totals.not_modules;
            }
            flush();
        };
        visitor.problem = [&](const ArchiveProblem& problem) {
            fail(problem.member.empty() ? unit.path : unit.path + "/" + problem.member,
                 (problem.member.empty() ? "damaged archive: " : "damaged member: ") + problem.reason);
            flush();
        };
        walk_archive(unit.path, limits, visitor);
    }

    // Closes the files of the module being ripped.
    void close_module() {
        if (module_.file != NO_FILE) dos_close(module_.file);
        if (module_.image != NO_FILE) dos_close(module_.image);
        module_ = LoadedModule{};
    }

    void finish_load(const ModuleSource& source, const ModuleRead& read) {
        const uint16_t result = read.code;
        if (result == LOAD_CANNOT_OPEN) {
            fail(source.path, "cannot open: " + read.error_text);
            return;
        }
        if (result == LOAD_TOO_LARGE) {
            std::string reason = "too large to be a module (more than " + grouped_number(MODULE_SIZE_LIMIT) + " bytes)";
            if (source.named) {
                fail(source.path, reason);
            } else {
                event(EventKind::note, source.path, reason + ", skipped");
                ++report_.totals.not_modules;
            }
            return;
        }
        if (is_library_failure(result)) {
            // One file's error, whether the file was named or found.
            fail(source.path, library_failure_text(read));
            return;
        }
        if (result == LOAD_NOT_SUPPORTED) {
            // A file that looks like a module but does not read is said so,
            // in a folder too: it would otherwise go unseen.
            if (!read.problem.empty()) {
                fail(source.path, read.problem);
                return;
            }
            if (source.named) {
                // Without libarchive an archive looks like no module at all.
                const char* archives_unread = archive_library_problem();
                fail(source.path, std::string("not a module of a known format") +
                                      (archives_unread != nullptr ? std::string(" (") + archives_unread + ")" : ""));
            } else {
                ++report_.totals.not_modules;
            }
            return;
        }
        module_ = read.module;
        ++report_.totals.modules;
        // Chosen samples the module does not have: one failure for them all.
        if (options_.only_given) {
            const std::string missing = missing_samples_text(options_.only, module_.count);
            if (!missing.empty()) fail(source.path, "the module has " + missing);
        }
        if (ripping()) {
            rip(source);
        } else {
            list(source);
        }
        close_module();
    }

    // Why the filters leave out each sample of the module ("" for those
    // they let through).
    void apply_filters(const SourceLengths& lengths) {
        filtered_.assign(module_.count, std::string());
        if (!options_.filters.any()) return;
        for (int i = 0; i < module_.count; ++i) {
            const SampleEntry& entry = module_.entries[i];
            if (!options_.only.test(size_t(i)) || entry.length == 0) continue;
            filtered_[size_t(i)] =
                filter_reason(options_.filters, entry, module_.source_of(entry), holds_all(entry, lengths));
            if (!filtered_[size_t(i)].empty()) ++report_.totals.filtered;
        }
    }

    bool filtered(int index) const { return size_t(index) < filtered_.size() && !filtered_[size_t(index)].empty(); }

    void list(const ModuleSource& source) {
        const SourceLengths lengths = source_lengths(module_);
        apply_filters(lengths);
        std::vector<std::string> hashes(module_.count);
        IndexSet shown = options_.only;
        for (int i = 0; i < module_.count; ++i) {
            if (!options_.only.test(size_t(i))) continue;
            const SampleEntry& entry = module_.entries[i];
            const bool table = options_.action == RipAction::list;
            if (filtered(i)) {
                // The table leaves it out; JSON shows it with the reason.
                if (table) shown.reset(size_t(i));
                continue;
            }
            // A length is listed as the module states it, but only the bytes
            // the module holds count: a table of garbage claims gigabytes.
            ++report_.totals.samples;
            report_.totals.bytes += bytes_held(entry, lengths);
            ContentHash hash;
            if (holds_all(entry, lengths) && hash_sample(entry, module_.source_of(entry), hash))
                hashes[i] = content_hash_hex(hash);
        }
        ListedModule listed{source.path, module_.format.c_str(), module_.entries, module_.count, shown,
                            module_.reader, hashes.data(), options_.filters.any() ? filtered_.data() : nullptr};
        bool table = options_.action == RipAction::list;
        event(EventKind::listing, source.path, table ? listing_table(listed) : listing_json(listed));
    }

    // The name a sample asks for: its own (or the template's), with the
    // format's extension under --ext.
    void wanted_name(const ModuleSource& source, int index, SampleEntry& entry) {
        drop_trailing_blanks(entry.file_name);
        // A module that stores an empty file name for a sample gets the name
        // the program gives samples whose module stores none.
        if (entry.file_name[0] == '\0') default_sample_file_name(index, entry.file_name);
        int extension_at = -2;  // -2: wherever the name's last dot is
        if (!options_.name_template.empty()) {
            NameFields fields{bare_name(source.path), index, &entry, options_.format};
            char name[sizeof entry.file_name];
            extension_at = fill_name_template(options_.name_template, fields, name);
            std::memcpy(entry.file_name, name, sizeof name);
            drop_trailing_blanks(entry.file_name);
        }
        // A bank's samples carry their extension: samplers go by it.
        const bool extension = options_.add_extension || options_.format == RIP_SFZ;
        if (extension && is_safe_file_name(entry.file_name, sizeof entry.file_name)) {
            // A dot in a sample's name is no extension for the format's to replace.
            if (extension_at == -2) {
                add_format_extension(entry.file_name, options_.format);
            } else {
                add_format_extension_at(entry.file_name, options_.format, extension_at);
            }
        }
    }

    bool wanted(int index) const {
        return options_.only.test(size_t(index)) && module_.entries[index].length != 0 && !filtered(index);
    }

    void rip(const ModuleSource& source) {
        ModulePlan plan{source.path, source.subfolder, source.folder_name, source.has_identity,
                        source.device, source.inode, {}};
        FileIdentity identity;
        if (!source.in_archive && dos_file_identity(module_.file, identity)) {
            plan.has_identity = true;
            plan.device = identity.device;
            plan.inode = identity.inode;
        }
        const SourceLengths lengths = source_lengths(module_);
        apply_filters(lengths);
        if (options_.format == RIP_SF2) {
            rip_soundfont(source, plan, lengths);
            return;
        }
        std::vector<std::string> problems(module_.count);
        for (int i = 0; i < module_.count; ++i) {
            if (!wanted(i)) continue;
            SampleEntry& entry = module_.entries[i];
            wanted_name(source, i, entry);
            problems[i] = file_name_problem(entry.file_name, sizeof entry.file_name);
            if (!problems[i].empty()) continue;
            PlannedSample sample;
            sample.index = i;
            std::memcpy(sample.file_name, entry.file_name, sizeof sample.file_name);
            sample.held = holds_all(entry, lengths);
            if (options_.dedupe && sample.held) sample.hashed = hash_sample(entry, module_.source_of(entry), sample.hash);
            plan.samples.push_back(sample);
        }
        // A bank's file takes its name as the samples do, after them.
        const bool bank = options_.format == RIP_SFZ;
        if (bank) {
            PlannedSample file;
            file.index = -1;
            bank_file_name(bare_name(source.path), ".sfz", file.file_name);
            plan.samples.push_back(file);
        }
        bank_.clear();
        ModuleDecision decision = link_.decide(plan, !source.in_archive);
        if (!set_output_folder(decision.folder)) {
            // The limit as the user counts it: without the closing separator,
            // which output_dir holds too.
            fail(source.path, "the output folder name " + decision.folder + " is too long (at most " +
                                  std::to_string(sizeof output_dir - 2) + " bytes)");
            return;
        }
        save_options_.folder = output_dir;
        // A module's own folder is made with its first file, so a module
        // with nothing to save leaves no empty folder.
        bool folder_made = !options_.folder_per_module;
        HeldFolder held_folder;
        size_t next_verdict = 0;
        for (int i = 0; i < module_.count; ++i) {
            if (!wanted(i)) continue;
            SampleEntry& entry = module_.entries[i];
            if (!problems[i].empty()) {
                fail(source.path, sample_label(i) + "the file name '" +
                                      glyph_text(entry.file_name, sizeof entry.file_name) + "' " + problems[i]);
                continue;
            }
            if (next_verdict >= decision.verdicts.size()) break;
            const SampleVerdict& verdict = decision.verdicts[next_verdict++];
            // A name found taken lies in the folder too: through a link, it
            // would be a file outside that the module claims as kept.
            if (verdict.kind != VerdictKind::duplicate && !folder_made) {
                // Every folder below the output folder is opened without
                // following a link, and the samples are made in the one
                // opened: none lands outside through a link the run did not
                // make, even one swapped in while it saves.
                std::string problem;
                if (!held_folder.hold(options_.output_folder, decision.folder, problem)) {
                    fail(source.path, problem + "; not saved");
                    return;
                }
                folder_made = true;
            }
            if (!apply(source, i, entry, verdict)) {
                // One line for the module: its other samples would only
                // say the same.
                int left = 0;
                for (int j = i + 1; j < module_.count; ++j) left += wanted(j) ? 1 : 0;
                std::string which = left == 0 ? "sample " + std::to_string(i)
                                              : "samples " + std::to_string(i) + " and " + std::to_string(left) + " more";
                fail(source.path, folder_failure_ + " (" + which + " not saved)");
                return;
            }
        }
        if (bank && folder_made && !bank_.empty() && decision.verdicts.size() == plan.samples.size()) {
            save_bank(source, decision.verdicts.back());
        }
    }

    // -f sf2: the module's samples in one SoundFont file, named as a
    // sample would be.
    void rip_soundfont(const ModuleSource& source, ModulePlan& plan, const SourceLengths& lengths) {
        std::vector<Sf2Sample> samples;
        for (int i = 0; i < module_.count; ++i) {
            if (!wanted(i)) continue;
            const SampleEntry& entry = module_.entries[i];
            if (!holds_all(entry, lengths)) {
                fail(source.path, sample_label(i) + "the module does not hold all of its bytes; left out of the bank");
                continue;
            }
            Sf2Sample sample;
            sample.metadata = sample_metadata(entry, glyph_text(entry.name, sizeof entry.name), module_title(source.path));
            if (sample.metadata.frames == 0) continue;
            sample.bits = entry.sixteen_bit ? 16 : 8;
            sample.channels = entry.stereo ? 2 : 1;
            sample.volume = entry.volume;
            sample.frames = entry_frame_source(entry, module_.source_of(entry));
            samples.push_back(std::move(sample));
        }
        if (samples.empty()) return;
        PlannedSample file;
        file.index = -1;
        bank_file_name(bare_name(source.path), ".sf2", file.file_name);
        plan.samples = {file};
        ModuleDecision decision = link_.decide(plan, !source.in_archive);
        if (!set_output_folder(decision.folder) || decision.verdicts.size() != 1) {
            fail(source.path, "the output folder name " + decision.folder + " is too long (at most " +
                                  std::to_string(sizeof output_dir - 2) + " bytes)");
            return;
        }
        const SampleVerdict& verdict = decision.verdicts.front();
        if (verdict.kind == VerdictKind::kept) {
            event(EventKind::note, source.path, "bank: " + verdict.path + " exists, left as it is");
            ++report_.totals.kept;
            return;
        }
        if (verdict.kind == VerdictKind::module_of_run) {
            fail(source.path, "bank: " + verdict.path + " is a module of this run, not overwritten");
            return;
        }
        HeldFolder held_folder;
        std::string problem;
        if (options_.folder_per_module && !held_folder.hold(options_.output_folder, decision.folder, problem)) {
            fail(source.path, problem + "; not saved");
            return;
        }
        const ExistingFile existing = options_.no_clobber ? ExistingFile::keep : ExistingFile::replace;
        FileHandle out = dos_create_whole(verdict.path.c_str(), existing);
        if (out == NO_FILE) {
            fail(source.path, "bank: " + verdict.path + ": " + dos_last_error_text());
            return;
        }
        std::string error;
        if (!write_sf2_bank(out, bare_name(source.path), samples, error)) {
            dos_discard_whole(out);
            fail(source.path, "bank: " + verdict.path + ": " + error);
            return;
        }
        uint64_t bytes = 0;
        if (dos_finish_whole(out, &bytes) != 0) {
            fail(source.path, "bank: " + verdict.path + ": " + dos_last_error_text());
            return;
        }
        report_.totals.samples += samples.size();
        report_.totals.bytes += bytes;
        if (!verdict.renamed_from.empty()) {
            event(EventKind::warning, source.path,
                  "bank: " + verdict.renamed_from + " is taken by an earlier file of this run, saved as " + verdict.path);
        }
    }

    // The module's bank of the samples saved, under its verdict.
    void save_bank(const ModuleSource& source, const SampleVerdict& verdict) {
        switch (verdict.kind) {
            case VerdictKind::kept:
                event(EventKind::note, source.path, "bank: " + verdict.path + " exists, left as it is");
                ++report_.totals.kept;
                return;
            case VerdictKind::module_of_run:
                fail(source.path, "bank: " + verdict.path + " is a module of this run, not overwritten");
                return;
            default: break;
        }
        const std::string text = sfz_bank_text(bare_name(source.path), bank_);
        std::string error;
        const ExistingFile existing = options_.no_clobber ? ExistingFile::keep : ExistingFile::replace;
        if (!write_whole_file(verdict.path, text, existing, error)) {
            fail(source.path, "bank: " + verdict.path + ": " + error);
            return;
        }
        report_.totals.bytes += text.size();
        if (!verdict.renamed_from.empty()) {
            event(EventKind::warning, source.path,
                  "bank: " + verdict.renamed_from + " is taken by an earlier file of this run, saved as " + verdict.path);
        }
    }

    // Carries out the run's verdict on one sample; false when the output
    // folder failed, so that the module's other samples are not tried.
    bool apply(const ModuleSource& source, int index, SampleEntry& entry, const SampleVerdict& verdict) {
        switch (verdict.kind) {
            case VerdictKind::duplicate:
                event(EventKind::note, source.path,
                      sample_label(index) + "the same as sample " + std::to_string(verdict.first_index) + " of " +
                          verdict.first_module + ", saved as " + verdict.first_path + "; not saved again");
                ++report_.totals.duplicates;
                return true;
            case VerdictKind::kept:
                event(EventKind::note, source.path, sample_label(index) + verdict.path + " exists, left as it is");
                ++report_.totals.kept;
                return true;
            case VerdictKind::module_of_run:
                fail(source.path, sample_label(index) + verdict.path + " is a module of this run, not overwritten");
                return true;
            case VerdictKind::save:
                break;
        }
        std::memcpy(entry.file_name, verdict.file_name, sizeof entry.file_name);
        const std::string& path = verdict.path;
        const SampleSource bytes{module_.source_of(entry), module_.length_of(entry)};
        const SampleMetadata metadata =
            sample_metadata(entry, glyph_text(entry.name, sizeof entry.name), module_title(source.path));
        // --unroll: a WAV file written from the unrolled frames.
        const bool from_frames =
            options_.format == RIP_FLAC || options_.format == RIP_AIFF || options_.unroll_seconds > 0;
        SaveResult saved;
        if (from_frames) {
            saved = save_sample_file(options_.format, entry, bytes, save_options_, metadata, options_.unroll_seconds);
        } else {
            // A WAV file with its loops carries all the sample's metadata.
            SaveOptions used = save_options_;
            if (used.wav_loop) used.wav_metadata = &metadata;
            saved = save_entry(entry, bytes, used);
        }
        if (saved.kind == SaveKind::kept_existing) {
            // The name appeared before the file could be made, or while it
            // was written (another run saving into the same folder): the
            // file there is kept, as --no-clobber asks.
            event(EventKind::note, source.path, sample_label(index) + path + " exists, left as it is");
            ++report_.totals.kept;
            return true;
        }
        if (saved.kind != SaveKind::saved) {
            const bool file_failed = saved.kind == SaveKind::cannot_open || saved.kind == SaveKind::cannot_write;
            if (file_failed && is_folder_failure(saved.error)) {
                folder_failure_ = "cannot save into " + save_options_.folder + ": " + saved.reason;
                return false;
            }
            fail(source.path, sample_label(index) + save_failure_text(saved, entry, index));
            return true;
        }
        report_.totals.bytes += saved.bytes;
        if (options_.format == RIP_SFZ) bank_.push_back(BankSample{bare_name(path), metadata, entry.volume});
        if (verdict.renamed_from.empty()) {
            ++report_.totals.samples;
        } else {
            event(EventKind::warning, source.path,
                  sample_label(index) + verdict.renamed_from + " is taken by an earlier sample of this run, saved as " +
                      path);
            ++report_.totals.renamed;
        }
        return true;
    }

    const RipOptions& options_;
    SaveOptions save_options_;  // the folder is the module's
    LoadedModule module_;       // the module being ripped
    const RunLink& link_;
    UnitReport report_;
    std::string folder_failure_;  // why the last module's folder took no file
    std::vector<std::string> filtered_;  // the module's samples the filters leave out, and why
    std::vector<BankSample> bank_;       // the module's samples saved for its bank
};

}  // namespace

void rip_unit(const RipOptions& options, const ModulePath& unit, const RunLink& link) {
    UnitRipper(options, link).run(unit);
}
