/* Loads the plug-in from beside this program and prints a few SPARC V9
 * instructions with the XML-like event printer on standard output. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "morvu.h"

int main(int argc, char **argv) {
  (void)argc;
  char path[4096];
  const char *slash = strrchr(argv[0], '/');
  int dir_length = slash != NULL ? (int)(slash - argv[0]) : 1;
  snprintf(path, sizeof path, "%.*s/morvu-sparcv9.so", dir_length, slash != NULL ? argv[0] : ".");
  void *module = dlopen(path, RTLD_NOW);
  if (module == NULL) {
    fprintf(stderr, "morvu-demo: cannot load %s: %s\n", path, dlerror());
    return 2;
  }
  const decode_instructions_virtual_t *entry = dlsym(module, "decode_func_virtual_address");
  if (entry == NULL) {
    fprintf(stderr, "morvu-demo: %s has no decode_func_virtual_address\n", path);
    return 2;
  }
  /* save; call; nop; ret; restore; sethi; or -- as host-order words */
  static const uint32_t code[] = {0x9de3bf50, 0x40000004, 0x01000000, 0x81c7e008,
                                  0x81e80000, 0x03000010, 0x82106123};
  const uint64_t start = 0x10000;
  (*entry)(start, start + sizeof code, code, sizeof code, NULL, stdout, NULL, NULL, NULL, 1);
  return 0;
}
