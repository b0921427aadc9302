// Time per call of korvan beside what a Java user writes without it: String.getBytes and
// new String with x-mswin-936 and java.util.Base64 for EnText and DeText, MessageDigest's MD5
// three times for GetPass. Ratio = the peer's time / korvan's, so above 1 korvan is faster.
// Short texts are 8 to 32 characters, long ones 64 Ki characters; both are running text on code
// page 936, runs of 1 to 10 ASCII characters between runs of 1 to 12 Chinese ones (U+4E00 to
// U+9FA5, each of which both write alike).
//
// Not JMH: each function first runs for a warm-up of its own (so that the JIT has compiled the
// loop, the peer's charset code and the JNI call), then the functions take turns for 9 rounds of
// at least 100 ms, each keeping its best round, so that a busy spell of the machine falls on all
// of them. A JIT may still compile differently in another program; the figures are a guide.
//
//     java -cp build/java/korvan.jar bindings/java/bench/Bench.java
import java.nio.charset.Charset;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.Base64;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import java.util.function.UnaryOperator;
import org.korvan.Korvan;

public class Bench {
    static final Charset MSWIN = Charset.forName("x-mswin-936");
    static final MessageDigest MD5 = md5();
    static final HexFormat HEX = HexFormat.of();
    static volatile Object sink;

    static MessageDigest md5() {
        try {
            return MessageDigest.getInstance("MD5");
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }

    static String md5Hex(byte[] data) {
        return HEX.formatHex(MD5.digest(data));
    }

    // The peer's GetPass: the component's chain of three digests over the text's bytes.
    static String peerGetpass(String text) {
        String first = md5Hex(text.getBytes(MSWIN));
        String second = md5Hex(first.getBytes(MSWIN));
        return md5Hex(second.substring(8, 24).getBytes(MSWIN)).toUpperCase(Locale.ROOT);
    }

    static List<String> texts(int count, int min, int max, long seed) {
        Random random = new Random(seed);
        List<String> list = new ArrayList<>();
        for (int i = 0; i < count; ++i) {
            int length = min + random.nextInt(max - min + 1);
            StringBuilder text = new StringBuilder();
            for (boolean chinese = false; text.length() < length; chinese = !chinese) {
                int run = chinese ? 1 + random.nextInt(12) : 1 + random.nextInt(10);
                for (int j = 0; j < run; ++j)
                    text.append((char) (chinese ? 0x4E00 + random.nextInt(0x51A6) : 0x20 + random.nextInt(0x5F)));
            }
            list.add(text.substring(0, length));
        }
        return list;
    }

    /** Nanoseconds per call of each function over the inputs, its best round. */
    static double[] time(List<UnaryOperator<String>> functions, List<String> inputs) {
        double[] best = new double[functions.size()];
        java.util.Arrays.fill(best, Double.MAX_VALUE);
        for (UnaryOperator<String> f : functions) run(f, inputs, 1_000_000_000L);
        for (int round = 0; round < 9; ++round) {
            for (int i = 0; i < functions.size(); ++i) best[i] = Math.min(best[i], run(functions.get(i), inputs, 100_000_000L));
        }
        return best;
    }

    static double run(UnaryOperator<String> f, List<String> inputs, long nanos) {
        long calls = 0;
        long start = System.nanoTime();
        long elapsed;
        do {
            for (String input : inputs) sink = f.apply(input);
            calls += inputs.size();
            elapsed = System.nanoTime() - start;
        } while (elapsed < nanos);
        return (double) elapsed / calls;
    }

    static String format(double ns) {
        return ns < 10_000 ? String.format("%.0f ns", ns) : String.format("%.1f µs", ns / 1000);
    }

    public static void main(String[] args) {
        List<String> inputsShort = texts(1000, 8, 32, 1);
        List<String> inputsLong = texts(4, 65536, 65536, 2);
        // The peer writes the same bytes on these texts (they hold no best-fit character), and its
        // chain of digests is the component's on ASCII, so that both do the same work. On
        // double-byte characters the component digests its own character codes, not the bytes,
        // which no peer does: its GetPass of such a text is another value.
        int getpassDiffers = 0;
        for (String text : inputsShort) {
            String ascii = text.replaceAll("[^ -~]", "x");
            if (!Base64.getEncoder().encodeToString(text.getBytes(MSWIN)).equals(Korvan.entext(text, 936))
                    || !peerGetpass(ascii).equals(Korvan.getpass(ascii, 936)))
                throw new IllegalStateException("the peer does other work on " + text);
            if (!peerGetpass(text).equals(Korvan.getpass(text, 936))) ++getpassDiffers;
        }
        System.out.printf("Java %s (%s), %s; korvan %s%n%n", System.getProperty("java.version"),
                System.getProperty("java.vm.name"), System.getProperty("os.arch"), Korvan.libraryVersion());
        System.out.println("| call | texts | peer | korvan | ratio |");
        System.out.println("| --- | --- | --- | --- | --- |");
        for (Object[] size : new Object[][] {{"short", inputsShort}, {"64 Ki chars", inputsLong}}) {
            @SuppressWarnings("unchecked")
            List<String> texts = (List<String>) size[1];
            List<String> encoded = new ArrayList<>();
            for (String text : texts) encoded.add(Korvan.entext(text, 936));
            report("entext", size[0], time(List.of(t -> Base64.getEncoder().encodeToString(t.getBytes(MSWIN)),
                    t -> Korvan.entext(t, 936)), texts));
            report("detext", size[0], time(List.of(t -> new String(Base64.getDecoder().decode(t), MSWIN),
                    t -> Korvan.detext(t, 936)), encoded));
            report("getpass", size[0], time(List.of(Bench::peerGetpass, t -> Korvan.getpass(t, 936)), texts));
        }
        System.out.printf("%nThe peer's GetPass is another value than the component's on %d of the %d short texts.%n",
                getpassDiffers, inputsShort.size());
    }

    static void report(String call, Object texts, double[] ns) {
        System.out.printf("| %s | %s | %s | %s | %.2f |%n", call, texts, format(ns[0]), format(ns[1]), ns[0] / ns[1]);
    }
}
