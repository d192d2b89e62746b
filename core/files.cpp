// Search roots (home folder, then the data root), the file index over the
// roots' folder trees and their ".saf" archives, the '@' name checks, the list
// of all names, the ".saf" packer and opening the home folder in the file
// browser.
#include "core/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>


extern char **environ;

namespace {

struct FileIndexEntry {
    std::string path;
    std::string name;
    long long offset;
    long long size;
    int priority;
};

bool roots_built = false;
std::vector<std::string> roots;

bool index_built = false;
std::vector<FileIndexEntry> file_index;
std::vector<std::string> name_store;
std::vector<const char *> name_list;

// Header lines hold at most this many bytes before their line feed.
const int saf_max_line = 1022;

std::string path_join(const std::string &a, const std::string &b) {
    char *joined = fs_path_join(a.c_str(), b.c_str());
    std::string result = joined ? joined : "";
    free(joined);
    return result;
}

void roots_build() {
    roots_built = true;
    roots.clear();
    // Home folder: where the game writes. XDG says a relative value is to be
    // ignored, so it falls back to HOME then.
    const char *xdg = getenv("XDG_DATA_HOME");
    const char *home = getenv("HOME");
    if (xdg && xdg[0] == '/') roots.push_back(path_join(xdg, "/Kavrix/"));
    else if (home && home[0]) roots.push_back(path_join(home, "/.local/share/Kavrix/"));
    // Data root. An empty KV_HOME would make the whole file system a root.
    const char *kv_home = getenv("KV_HOME");
    if (kv_home && kv_home[0]) {
        roots.push_back(path_join(kv_home, "/"));
    } else {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = 0;
            char *slash = strrchr(exe, '/');
            if (slash) {
                slash[1] = 0;
                roots.push_back(path_join(exe, ""));
            }
        }
    }
}

bool by_name_then_priority(const FileIndexEntry &a, const FileIndexEntry &b) {
    int c = a.name.compare(b.name);
    if (c) return c < 0;
    return a.priority < b.priority;
}

bool by_priority_then_name(const FileIndexEntry &a, const FileIndexEntry &b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.name.compare(b.name) < 0;
}

void scan_folder(const std::string &folder, const std::string &root, int priority) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return;
    std::string base = folder;
    while (!base.empty() && base.back() == '/') base.pop_back();
    while (struct dirent *d = readdir(dir)) {
        if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, "..")) continue;
        std::string path = base + "/" + d->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // A link to a file is followed; a link to a folder is not, since a
            // loop of links would never end.
            if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        }
        if (S_ISDIR(st.st_mode)) {
            scan_folder(path, root, priority);
        } else if (S_ISREG(st.st_mode)) {
            // Only plain files: opening a pipe or a device would block or worse.
            file_index.push_back({path, path.substr(root.size()), 0, (long long)st.st_size, priority});
        }
    }
    closedir(dir);
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Reads the header of the archive at `path`. Any fault in it (a line without
// its line feed, no end line, a line that is not a member, a negative size,
// a member reaching past the end of the file) drops the archive as a whole.
bool saf_read_header(const std::string &path, int priority, std::vector<FileIndexEntry> &out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    struct stat st;
    if (fstat(fileno(f), &st) != 0) {
        fclose(f);
        return false;
    }
    long long file_size = st.st_size;
    long long header_bytes = 0;
    std::vector<FileIndexEntry> members;
    std::string line;
    bool ok = false;
    for (;;) {
        line.clear();
        int c;
        bool ended = false;
        while ((c = getc(f)) != EOF) {
            if (c == '\n') {
                ended = true;
                break;
            }
            if ((int)line.size() == saf_max_line) break;
            line.push_back((char)c);
        }
        if (!ended) break;
        header_bytes += (long long)line.size() + 1;
        if (line == "-") {
            ok = true;
            break;
        }
        // A member line: a decimal size, one separator, the name.
        size_t i = 0;
        while (i < line.size() && is_blank((unsigned char)line[i])) i++;
        bool negative = false;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
        size_t digits_at = i;
        long long size = 0;
        bool overflow = false;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
            int d = line[i++] - '0';
            if (size > (LLONG_MAX - d) / 10) overflow = true;
            else size = size * 10 + d;
        }
        if (i == digits_at || overflow || (negative && size != 0)) break;
        if (i >= line.size()) break;  // no separator, no name
        std::string name;
        for (size_t k = i + 1; k < line.size(); k++) {
            char ch = line[k];
            if (ch == '/' && !name.empty() && name.back() == '/') continue;
            name.push_back(ch);
        }
        if (name.empty() || name.find('\0') != std::string::npos) break;
        members.push_back({path, name, 0, size, priority});
    }
    fclose(f);
    if (!ok) return false;
    long long offset = header_bytes;
    for (FileIndexEntry &m : members) {
        if (offset > file_size || m.size > file_size - offset) return false;
        m.offset = offset;
        offset += m.size;
    }
    out.insert(out.end(), members.begin(), members.end());
    return true;
}

bool ends_with(const std::string &s, const char *suffix) {
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Compares `name` with `rest` (+ `suffix`), ASCII letters folded.
bool name_matches(const std::string &name, const char *rest, size_t rest_len, const char *suffix) {
    size_t suffix_len = strlen(suffix);
    if (name.size() != rest_len + suffix_len) return false;
    for (size_t i = 0; i < rest_len; i++)
        if (fold((unsigned char)name[i]) != fold((unsigned char)rest[i])) return false;
    for (size_t i = 0; i < suffix_len; i++)
        if (fold((unsigned char)name[rest_len + i]) != fold((unsigned char)suffix[i])) return false;
    return true;
}

}  // namespace

const char *fs_root(int i) {
    if (!roots_built) roots_build();
    if (i < 0 || i >= (int)roots.size()) return nullptr;
    return roots[i].c_str();
}

char *fs_path_join(const char *a, const char *b) {
    if (!a || !b) return nullptr;
    size_t la = strlen(a), lb = strlen(b);
    char *out = (char *)malloc(la + lb + 1);
    if (!out) return nullptr;
    size_t n = 0;
    for (int part = 0; part < 2; part++) {
        const char *p = part ? b : a;
        for (; *p; p++) {
            char c = *p == '\\' ? '/' : *p;
            if (c == '/' && n > 0 && out[n - 1] == '/') continue;
            out[n++] = c;
        }
    }
    out[n] = 0;
    return out;
}

int fs_index_build() {
    if (index_built) return 1;
    index_built = true;
    file_index.clear();
    int root_count = 0;
    while (const char *root = fs_root(root_count)) {
        scan_folder(root, root, root_count);
        root_count++;
    }
    std::sort(file_index.begin(), file_index.end(), by_name_then_priority);

    // Archives rank after every folder file, in the sorted order of their
    // names; a bad one still uses up its rank.
    int rank = root_count;
    size_t folder_files = file_index.size();
    for (size_t i = 0; i < folder_files; i++) {
        if (file_index[i].name.size() <= 4 || !ends_with(file_index[i].name, ".saf")) continue;
        std::string path = file_index[i].path;
        std::vector<FileIndexEntry> members;
        if (saf_read_header(path, rank, members))
            file_index.insert(file_index.end(), members.begin(), members.end());
        rank++;
    }

    std::sort(file_index.begin(), file_index.end(), by_name_then_priority);
    name_store.clear();
    for (const FileIndexEntry &e : file_index)
        if (name_store.empty() || name_store.back() != e.name) name_store.push_back(e.name);
    name_list.clear();
    for (const std::string &n : name_store) name_list.push_back(n.c_str());
    name_list.push_back(nullptr);

    std::sort(file_index.begin(), file_index.end(), by_priority_then_name);
    return 1;
}

const char *const *fs_list_names() {
    fs_index_build();
    return name_list.data();
}

int fs_index_find(const char *rest, FsIndexMatch *match) {
    if (!rest) return 0;
    fs_index_build();
    size_t len = strlen(rest);
    for (const FileIndexEntry &e : file_index) {
        int gzip;
        if (name_matches(e.name, rest, len, "")) gzip = 0;
        else if (name_matches(e.name, rest, len, ".gz")) gzip = 1;
        else continue;
        if (match) *match = {e.path.c_str(), e.offset, e.size, gzip};
        return 1;
    }
    return 0;
}

int fs_name_is_safe(const char *rest) {
    if (!rest || !rest[0]) return 0;
    const char *segment = rest;
    for (const char *p = rest;; p++) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            size_t n = p - segment;
            if (n == 0 || (n == 2 && segment[0] == '.' && segment[1] == '.')) return 0;
            if (*p == 0) return 1;
            segment = p + 1;
        }
    }
}

void fs_make_folders_along(const char *path) {
    if (!path) return;
    size_t n = strlen(path);
    if (n + 1 > 1024) return;
    char buffer[1024];
    memcpy(buffer, path, n + 1);
    for (size_t i = 1; i < n; i++) {
        if (buffer[i] != '/') continue;
        buffer[i] = 0;
        mkdir(buffer, 0777);
        buffer[i] = '/';
    }
}

int saf_write(const char *path, const std::vector<std::pair<std::string, std::string>> &members) {
    std::string header;
    for (const auto &m : members) {
        const std::string &name = m.first;
        if (name.empty() || name.find('\n') != std::string::npos || name.find('\0') != std::string::npos)
            return 0;
        std::string line = std::to_string(m.second.size()) + " " + name;
        if ((int)line.size() > saf_max_line) return 0;
        header += line + "\n";
    }
    header += "-\n";
    // Written directly, not through a Stream: opening a Stream builds the
    // file index, which would then miss the archive being written.
    fs_make_folders_along(path);
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    bool ok = fwrite(header.data(), 1, header.size(), f) == header.size();
    for (const auto &m : members)
        ok = ok && fwrite(m.second.data(), 1, m.second.size(), f) == m.second.size();
    ok = fclose(f) == 0 && ok;
    return ok ? 1 : 0;
}

int fs_open_home_folder() {
    const char *root = fs_root(0);
    if (!root) return 0;
    fs_make_folders_along(root);
    std::string folder = root;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The path goes to the browser as one argument: no shell sees it.
    char program[] = "xdg-open";
    char *argv[] = {program, &folder[0], nullptr};
    pid_t pid;
    return posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0 ? 1 : 0;
}

void fs_reset_for_tests() {
    roots_built = false;
    roots.clear();
    index_built = false;
    file_index.clear();
    name_store.clear();
    name_list.clear();
}
