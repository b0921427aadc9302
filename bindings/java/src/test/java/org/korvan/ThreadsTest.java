package org.korvan;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/**
 * 16 threads at once, each through every case of the tables many times, with texts of every
 * length from the stack's space to the heap's: each result must be its own case's, never another
 * thread's.
 */
class ThreadsTest {
    static final int THREADS = 16;
    static final int ROUNDS = 40;

    @Test
    void sixteenThreadsAtOnceGetEachTheirOwnValues() throws Exception {
        List<Tables.Vector> vectors = Tables.vectors();
        List<Tables.Strict> strict = Tables.strict();
        CyclicBarrier start = new CyclicBarrier(THREADS);
        ExecutorService pool = Executors.newFixedThreadPool(THREADS);
        try {
            List<Future<List<String>>> results = new ArrayList<>();
            for (int t = 0; t < THREADS; ++t) {
                final int thread = t;
                results.add(pool.submit((Callable<List<String>>) () -> {
                    List<String> wrong = new ArrayList<>();
                    // A text of this thread's own, longer than the native part's stack space.
                    String own = "\u554A".repeat(200 + 37 * thread) + thread;
                    String ownBase64 = Korvan.entext(own, 936);
                    String ownPass = Korvan.getpass(own, 936);
                    start.await();
                    for (int round = 0; round < ROUNDS; ++round) {
                        for (Tables.Vector v : vectors) {
                            String got = v.function.equals("entext") ? Korvan.entext(v.input, v.codepage)
                                    : v.function.equals("detext") ? Korvan.detext(v.input, v.codepage)
                                    : Korvan.getpass(v.input, v.codepage);
                            if (!got.equals(v.output)) wrong.add(v + ": " + got);
                        }
                        for (Tables.Strict c : strict) {
                            String got;
                            try {
                                got = Korvan.detextStrict(c.input, c.codepage);
                            } catch (IllegalArgumentException e) {
                                got = e.getMessage();
                            }
                            if (!got.equals(c.problem.isEmpty() ? c.decoded : c.problem)) wrong.add(c + ": " + got);
                        }
                        if (!Korvan.entext(own, 936).equals(ownBase64)) wrong.add("thread " + thread + " entext");
                        if (!Korvan.detext(ownBase64, 936).equals(own)) wrong.add("thread " + thread + " detext");
                        if (!Korvan.checkPassword(own, ownPass, 936)) wrong.add("thread " + thread + " checkPassword");
                    }
                    return wrong;
                }));
            }
            List<String> wrong = new ArrayList<>();
            for (Future<List<String>> result : results) wrong.addAll(result.get(120, TimeUnit.SECONDS));
            assertEquals(0, wrong.size(), () -> wrong.size() + " wrong results, the first: " + wrong.subList(0, Math.min(5, wrong.size())));
        } finally {
            pool.shutdownNow();
        }
    }
}
