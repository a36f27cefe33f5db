/* The anchor of a normal run: the file work of the logon menu and nothing
 * else, as plainly as C does it. Reads the configuration, the drop file,
 * DOORS.TMP and the caller's USERS.DAT record, sends the screen to the
 * caller on descriptor 3, reads one key, writes the action back into
 * DOORS.TMP and ends with the status of the first hot key. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char *read_all(const char *path, size_t *len) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return NULL;
  size_t cap = 4096, n = 0;
  char *buf = malloc(cap + 1);
  for (;;) {
    if (n == cap) buf = realloc(buf, (cap *= 2) + 1);
    ssize_t r = read(fd, buf + n, cap - n);
    if (r <= 0) break;
    n += (size_t)r;
  }
  close(fd);
  buf[n] = '\0';
  *len = n;
  return buf;
}

/* The value of KEY= in the configuration text, copied into out. */
static void value_of(const char *cfg, const char *key, char *out, size_t size) {
  out[0] = '\0';
  size_t klen = strlen(key);
  for (const char *line = cfg; line && *line; line = strchr(line, '\n'), line = line ? line + 1 : NULL) {
    if (strncmp(line, key, klen) == 0 && line[klen] == '=') {
      size_t i = 0;
      const char *v = line + klen + 1;
      while (v[i] && v[i] != '\r' && v[i] != '\n' && i + 1 < size) {
        out[i] = v[i];
        i++;
      }
      out[i] = '\0';
      return;
    }
  }
}

int main(int argc, char **argv) {
  size_t len;
  char *cfg = read_all(argc > 1 ? argv[1] : "welcomer.cfg", &len);
  if (!cfg) return 1;
  char dropfile[512], thisnode[256], mainnode[256], path[1024];
  value_of(cfg, "DOORFILE", dropfile, sizeof dropfile);
  value_of(cfg, "THISNODE", thisnode, sizeof thisnode);
  value_of(cfg, "MAINNODE", mainnode, sizeof mainnode);
  free(read_all(dropfile, &len));

  snprintf(path, sizeof path, "%s/NWORK/DOORS.TMP", thisnode);
  int doors = open(path, O_RDWR);
  unsigned char rec[42];
  if (doors < 0 || read(doors, rec, sizeof rec) != (ssize_t)sizeof rec) return 9;
  long user = rec[16] | rec[17] << 8 | rec[18] << 16 | (long)rec[19] << 24;

  snprintf(path, sizeof path, "%s/MWORK/USERS.DAT", mainnode);
  int users = open(path, O_RDONLY);
  unsigned char urec[1024];
  if (users < 0 || pread(users, urec, sizeof urec, (user - 1) * 1024) != (ssize_t)sizeof urec) return 10;
  close(users);

  char *screen = read_all("sysop.ans", &len);
  if (!screen) return 1;
  for (size_t done = 0; done < len;) {
    ssize_t w = write(3, screen + done, len - done);
    if (w <= 0) return 7;
    done += (size_t)w;
  }
  char key;
  if (read(3, &key, 1) != 1) return 7;
  unsigned char action[2] = {4, 0};
  if (pwrite(doors, action, 2, 8) != 2) return 9;
  close(doors);
  free(screen);
  free(cfg);
  return 57;
}
