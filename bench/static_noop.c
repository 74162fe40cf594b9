/* A program that does nothing, linked like the hook (statically, the C library too): the
 * least any statically linked process can cost, timed beside /bin/true. */
int main(void) { return 0; }
