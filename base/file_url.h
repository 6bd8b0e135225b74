// File URLs of paths, as the library writes them where it names a file:
// the rule of a concept ("_rule") and the database files it opens.

#ifndef KAVERO_BASE_FILE_URL_H_
#define KAVERO_BASE_FILE_URL_H_

#include <string>
#include <string_view>

namespace zel {

// The path with every byte but ASCII letters, digits, "/", "-", "." and
// "_" written as "%HH", so that a blank, "%", "?", "#" or ":" of a name is
// not read as a part of a URL. Each byte is written on its own: the form
// of a path's tail is the tail of the path's form.
std::string percent_encoded_path(std::string_view path);

// "file://" and an absolute path (whose own "/" makes the third), or
// "file:" and a relative one, percent-encoded.
std::string file_url(std::string_view path);

}  // namespace zel

#endif  // KAVERO_BASE_FILE_URL_H_
