/* Linked into every program of a sanitizer build (QEL_SANITIZE): dlclose
 * keeps the library loaded. The leak check runs at exit and scans the data
 * of the libraries still loaded; memory that an unloaded library's globals
 * still held (the Vulkan loader's drivers, SDL's back ends loaded at run
 * time) would otherwise be reported as leaked from "<unknown module>", a
 * place no suppression can name. */
int dlclose(void* handle);

int dlclose(void* handle) {
    (void)handle;
    return 0;
}
