/* The floor the history's recording is measured against: a minimal C program with libsqlite3
 * writing the same rows as one test of the bench (a test and its steps) in one transaction,
 * with the same settings of the file (write-ahead log, full synchronisation).
 *
 *   history_floor <database> <tests> <steps>
 *
 * Prints the microseconds of each test, one per line. */
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Times how long SQLite takes to record tests one at a time. main prepares three statements once
   and reuses them: for each test it counts the other rows of the same serial, inserts the test
   with the next attempt number, inserts its steps and commits. check ends the process at the first
   SQLite error, so a printed time belongs to a committed transaction. The tables testes and passos
   must already exist, because preparing the statements fails without them. */
static long long now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

/* DONE and ROW pass as success because sqlite3_step returns them, one for a finished insert and
   the other for the row of the count. */
static int check(sqlite3 *db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        exit(1);
    }
    return rc;
}

/* SQLITE_STATIC makes SQLite keep the pointer instead of a copy, so v must stay alive and
   unchanged until the statement has been stepped. Parameters are numbered from 1. */
static void text(sqlite3_stmt *s, int i, const char *v) {
    sqlite3_bind_text(s, i, v, -1, SQLITE_STATIC);
}

int main(int argc, char **argv) {
    if (argc < 4)
        return 64;
    const int tests = atoi(argv[2]);
    const int steps = atoi(argv[3]);
    sqlite3 *db;
    check(db, sqlite3_open(argv[1], &db));
    sqlite3_busy_timeout(db, 3000);
    /* Foreign keys and the synchronous level hold for this connection only, while WAL mode stays
       with the file. In WAL mode, FULL syncs the log at each commit, and that wait is part of the
       time measured. */
    check(db, sqlite3_exec(db,
                           "PRAGMA foreign_keys=ON; PRAGMA journal_mode=WAL; "
                           "PRAGMA synchronous=FULL",
                           0, 0, 0));
    sqlite3_stmt *count, *test, *step;
    /* Leaving out the test's own id keeps a row already stored under it from counting as an
       earlier attempt. */
    check(db, sqlite3_prepare_v2(db,
                                 "SELECT COUNT(*) FROM testes WHERE serie=? AND tipo=? AND "
                                 "id<>?",
                                 -1, &count, 0));
    check(db, sqlite3_prepare_v2(
                  db,
                  "INSERT INTO testes (id, tipo, serie, modelo, equipamento, roteiro, "
                  "roteiro_sha256, versao_programa, operador, bancada, computador, porta, "
                  "configuracao, adaptador, adaptador_serie, observacoes, inicio, fim, resultado, "
                  "interrupcao, tentativa, arquivo) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                  "?,?,?) ON CONFLICT (id) DO NOTHING",
                  -1, &test, 0));
    check(db, sqlite3_prepare_v2(db,
                                 "INSERT INTO passos (teste_id, numero, nome, veredito, inicio, "
                                 "duracao_ms, nota, motivo, enviados, recebidos, detalhes) "
                                 "VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                                 -1, &step, 0));
    char sent[64], received[64];
    memset(sent, 0x1b, sizeof sent);
    memset(received, 'O', sizeof received);
    for (int t = 0; t < tests; ++t) {
        char id[64], serie[32];
        snprintf(id, sizeof id, "c0ffee00-0000-4000-8000-%012d", t);
        snprintf(serie, sizeof serie, "FLOOR-%d", t);
        const long long start = now_us();
        /* Taking the write lock before counting keeps another connection from adding a test
           between the count and the insert. */
        check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", 0, 0, 0));
        text(count, 1, serie);
        text(count, 2, "guiado");
        text(count, 3, id);
        check(db, sqlite3_step(count));
        /* With no other test of this serial the count is 0 and the attempt is 1. The column has to
           be read before the reset discards the row. */
        const int attempt = sqlite3_column_int(count, 0) + 1;
        sqlite3_reset(count);
        const char *values[] = {id,
                                "guiado",
                                serie,
                                "DT-200",
                                "Display Torre",
                                "Roteiro DT",
                                "abababababababababababababababababababababababababababababababab",
                                "1.0.0.3",
                                "Ana",
                                "Bancada 1",
                                "bancada",
                                "/dev/ttyUSB0",
                                "9600 8N1, sem controle de fluxo",
                                "FT232R USB UART",
                                "A50285BI",
                                "",
                                "2026-12-17T10:11:12.345Z",
                                "2026-12-17T10:11:54.345Z",
                                "Aprovado",
                                ""};
        /* values[0] to values[19] fill parameters 1 to 20; the attempt and the report path follow
           as 21 and 22. */
        for (int i = 0; i < 20; ++i)
            text(test, i + 1, values[i]);
        sqlite3_bind_int(test, 21, attempt);
        text(test, 22, "/tmp/relatorio.html");
        check(db, sqlite3_step(test));
        sqlite3_reset(test);
        for (int s = 0; s < steps; ++s) {
            char name[32];
            snprintf(name, sizeof name, "Passo %d", s + 1);
            sqlite3_bind_text(step, 1, id, -1, SQLITE_STATIC);
            sqlite3_bind_int(step, 2, s + 1);
            text(step, 3, name);
            text(step, 4, "Passou");
            text(step, 5, "2026-12-17T10:11:12.345Z");
            sqlite3_bind_int64(step, 6, 1000);
            text(step, 7, "");
            text(step, 8, "");
            sqlite3_bind_blob(step, 9, sent, sizeof sent, SQLITE_STATIC);
            sqlite3_bind_blob(step, 10, received, sizeof received, SQLITE_STATIC);
            text(step, 11, "");
            check(db, sqlite3_step(step));
            /* A reset keeps the old bindings, so each pass binds all 11 parameters again before
               stepping. */
            sqlite3_reset(step);
        }
        check(db, sqlite3_exec(db, "COMMIT", 0, 0, 0));
        printf("%lld\n", now_us() - start);
    }
    /* sqlite3_close refuses to close while prepared statements remain, so they are finalized
       first. */
    sqlite3_finalize(count);
    sqlite3_finalize(test);
    sqlite3_finalize(step);
    sqlite3_close(db);
    return 0;
}
