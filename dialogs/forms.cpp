#include "forms.h"

namespace zora {

Forms& forms() {
    static Forms f;
    return f;
}

} // namespace zora
