#pragma once

#include "classes/class_defs.hpp"
#include "classes/xml/pull_reader.hpp"
#include "core/result.hpp"

namespace qz::xml {

// How an option list stopped: at its Enum end tag, or with the document (its end or an
// error), in which case nothing more is read.
enum class ListEnd { Closed, Document };

// The option list of an enum field, starting at its Enum start tag, the reader's current event.
// The enum goes into `defs` however the list ends; an enum whose name is already defined is
// not read at all, and its options are left in the document.
ListEnd read_enum_options(PullReader& reader, ClassDefs& defs);

// The option list of a bit-flags field: a new definition appended to `defs`, to which the
// field's type then points. Option values are numbers of the field's own integer kind, which
// it must have.
Result<ListEnd> read_bitflags_options(PullReader& reader, FieldDef& field, const ClassDraft& owner,
                                      ClassDefs& defs);

} // namespace qz::xml
