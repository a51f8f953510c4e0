#!/usr/bin/python3
"""The HTML report in a real browser (headless Chromium through Selenium).

Makes a small collection (WAV and FLAC albums, a transcode decoded from MP3,
a lossy file, a file named like markup), scans it with --report, and opens
the page: no console errors, the filters, the search box and the sorting
change the rows as they should, the hostile name stays text, pictures load
only when their track is opened. Then a page of 5,000 synthetic track
records (no audio) built with `tonarium-scan report --from -`, which must
become usable within 2 s and filter quickly.

usage: browser_report_test.py TONARIUM_SCAN WORK_DIR
Exit status 0 passed, 1 failed, 77 skipped (no Chromium, chromedriver or
Selenium: ctest's SKIP_RETURN_CODE).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
HOSTILE = "<img src=x onerror=alert(1)>"
NOT_UTF8 = b"caf\xe9.wav"  # Latin-1: the records write it caf\xE9.wav
ORDER = ["transcode", "suspect", "damaged", "error", "undecided", "lossy", "genuine"]

try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(SKIP)

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def make_collection(root):
    """Two albums: noise, a tone and an MP3 transcode; a lossy MP3, a FLAC with a hostile name and a
    WAV whose name is not UTF-8."""
    one = os.path.join(root, "Album One")
    two = os.path.join(root, "Second & <b>")
    os.makedirs(one)
    os.makedirs(two)
    noise = ["synth", "2", "pinknoise", "vol", "0.5"]
    run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", os.path.join(one, "01 noise.wav")] + noise)
    run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", os.path.join(one, "02 tone.wav"),
         "synth", "2", "sine", "440", "sine", "12000", "vol", "0.3"])
    source = os.path.join(root, "source.wav")
    run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", source] + noise)
    mp3 = os.path.join(root, "source.mp3")
    run(["ffmpeg", "-loglevel", "error", "-y", "-i", source, "-c:a", "libmp3lame", "-b:a", "192k", mp3])
    run(["ffmpeg", "-loglevel", "error", "-y", "-i", mp3, "-c:a", "pcm_s16le",
         os.path.join(one, "03 transcode.wav")])
    os.remove(source)
    shutil.move(mp3, os.path.join(two, "04 lossy.mp3"))
    run(["sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", os.path.join(two, HOSTILE + ".flac"),
         "synth", "2", "pinknoise", "vol", "0.4"])
    run([b"sox", b"-R", b"-n", b"-r", b"44100", b"-b", b"16", b"-c", b"2", os.path.join(os.fsencode(two), NOT_UTF8),
         b"synth", b"2", b"pinknoise", b"vol", b"0.45"])


def synthetic_records(tracks, per_album):
    """JSON Lines of `tracks` track records in albums of `per_album`, with album records and a summary."""
    lines = []
    for album_index in range(tracks // per_album):
        album = "/archive/artist %d/album %d" % (album_index // 10, album_index)
        counts = dict.fromkeys(ORDER, 0)
        for i in range(per_album):
            n = album_index * per_album + i
            assessment = ORDER[n % 7] if n % 3 == 0 else "genuine"
            counts[assessment] += 1
            lines.append({
                "type": "track", "assessment": assessment, "reason": "reason %d" % n,
                "path": "%s/%02d track %d.flac" % (album, i + 1, n), "album": album,
                "verdict": "cdda", "percent": 90 + n % 10,
                "measurements": {"hi_boundary_freq": 21000.5, "lo_boundary_freq": 16000,
                                 "hi_cut_freq": 21500, "lo_cut_freq": 16500,
                                 "max_probable_boundary_freq": 21000, "phase_nonlinearity": 0.25,
                                 "boundary_total_ratio": None, "cut_total_ratio": 0.5},
                "source": {"codec": "flac", "sample_rate": 44100, "channels": 2, "bits": 16,
                           "seconds": 200.5},
                "complete": True, "notes": [], "error": None,
                "traces": {"codec": "mp3" if assessment == "transcode" else "none",
                           "offset": 528, "score": 40, "threshold": 30,
                           "detected": assessment == "transcode", "bitrate_class": None},
                "content": {"seconds": 200.5, "silent": False, "peak_dbfs": -0.3,
                            "bandwidth_hz": 16000 + n % 6000, "wall": n % 2 == 0},
                "picture": "/nonexistent/pictures/%d.png" % n})
        lines.append({"type": "album", "album": album, "assessments": counts, "verdict": "cdda",
                      "percent": 99, "tracks": per_album, "sheet": None})
    lines.append({"type": "summary", "albums": tracks // per_album, "verdict": "cdda", "percent": 99,
                  "tracks": tracks, "planned": tracks, "interrupted": False})
    return "".join(json.dumps(line) + "\n" for line in lines)


def timed(name, started):
    print("%s: %.1f s" % (name, time.monotonic() - started))


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    # The machine's network is closed: Chromium's own background fetches
    # would fail and stall it.
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,900",
                 "--user-data-dir=" + profile]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def open_page(driver, path):
    driver.get("file://" + os.path.abspath(path))
    WebDriverWait(driver, 10).until(
        lambda d: d.find_element(By.ID, "report").get_attribute("data-ready") == "true")


def renders(driver):
    return int(driver.find_element(By.ID, "report").get_attribute("data-renders") or 0)


def click_and_wait(driver, element):
    before = renders(driver)
    element.click()
    WebDriverWait(driver, 5).until(lambda d: renders(d) > before)


def type_and_wait(driver, text):
    box = driver.find_element(By.ID, "search")
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(Keys.BACKSPACE)
    box.send_keys(text)
    WebDriverWait(driver, 5).until(
        lambda d: d.find_element(By.ID, "report").get_attribute("data-query") == text.strip().lower())


def visible_tracks(driver):
    return [row.get_attribute("data-assessment")
            for row in driver.find_elements(By.CSS_SELECTOR, "tr.track-row")]


def errors_in_console(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def filter_button(driver, assessment):
    return driver.find_element(By.CSS_SELECTOR, 'button.filter[data-assessment="%s"]' % assessment)


def no_alert(driver):
    try:
        driver.switch_to.alert
        return False
    except NoAlertPresentException:
        return True


def test_scanned_collection(driver, scanner, work, shots):
    collection = os.path.join(work, "collection")
    make_collection(collection)
    page_dir = os.path.join(work, "page")
    # Relative paths, as a user would type them in the collection's parent; -m0: the
    # assessments below are those of the model's full verdicts.
    scan = subprocess.run([scanner, "-m0", "-q", "-j2", "--format", "json", "-o", "scan.jsonl",
                           "--report", "page", "collection"], cwd=work,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(scan.returncode == 1, "the scan finds the transcode (status %d): %s" % (scan.returncode, scan.stderr))
    open_page(driver, os.path.join(page_dir, "index.html"))
    check(errors_in_console(driver) == [], "no console errors: %s" % errors_in_console(driver))

    # Worst album first; closed albums show no tracks.
    rows = driver.find_elements(By.CSS_SELECTOR, "tr.album-row")
    check([r.get_attribute("data-worst") for r in rows] == ["transcode", "lossy"],
          "albums worst first: %s" % [r.get_attribute("data-worst") for r in rows])
    # The album with problems is open, the other closed; its problems are listed at the top.
    check(visible_tracks(driver) == ["genuine", "undecided", "transcode"],
          "the album with a transcode opens by itself, the other's tracks are not made: %s" % visible_tracks(driver))
    problems = [li.get_attribute("data-assessment") for li in driver.find_elements(By.CSS_SELECTOR, "#problems li")]
    check(problems == ["transcode", "undecided"], "the tracks that need a look, worst first: %s" % problems)
    check("03 transcode.wav" in driver.find_element(By.ID, "problems").text, "the list names the transcode")
    check("Spectral model alone" in driver.find_element(By.CSS_SELECTOR, "#albums > thead").text,
          "the model's column says whose it is")
    wrap = driver.execute_script("return getComputedStyle(document.querySelector('tr.album-row button.toggle')).overflowWrap")
    check(wrap == "break-word", "album names break between words, not anywhere: %s" % wrap)

    click_and_wait(driver, driver.find_element(By.ID, "open-all"))
    check(sorted(visible_tracks(driver)) == ["genuine", "genuine", "genuine", "lossy", "transcode", "undecided"],
          "all six tracks when both albums are open: %s" % visible_tracks(driver))
    check(driver.find_elements(By.CSS_SELECTOR, "tr.track-detail img") == [],
          "no track picture before its track is opened")

    # The hostile name is text: the cell shows it, and no element came of it.
    names = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "tr.track-row button.toggle")]
    check(HOSTILE + ".flac" in names, "the hostile file name is shown as text: %s" % names)
    check("caf\\xE9.wav" in names, "a name that is not UTF-8 shows with the records' escape: %s" % names)
    check(driver.execute_script("return document.querySelectorAll('[onerror], img[src=\"x\"], b').length") == 0,
          "no element made from a file name")
    check(no_alert(driver), "no alert")

    # Filters show what they name: one class, then two, then all again.
    for assessment, expected in [("transcode", ["transcode"]),
                                 ("genuine", ["transcode", "genuine", "genuine", "genuine"])]:
        click_and_wait(driver, filter_button(driver, assessment))
        check(sorted(visible_tracks(driver)) == sorted(expected),
              "filter %s: %s" % (assessment, visible_tracks(driver)))
    check(filter_button(driver, "genuine").get_attribute("aria-pressed") == "true", "pressed state is told")
    check(filter_button(driver, "lossy").get_attribute("aria-pressed") == "false", "and the unpressed one's")
    click_and_wait(driver, filter_button(driver, "transcode"))
    check(sorted(visible_tracks(driver)) == ["genuine", "genuine", "genuine"], "a second click takes a class away")
    click_and_wait(driver, driver.find_element(By.ID, "show-all"))
    check(len(visible_tracks(driver)) == 6, "Show all brings every track back")
    click_and_wait(driver, driver.find_element(By.ID, "show-problems"))
    check(sorted(visible_tracks(driver)) == ["transcode", "undecided"], "Problems only: %s" % visible_tracks(driver))
    # The summary's chips filter too.
    click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, 'button.chip[data-assessment="lossy"]'))
    check(visible_tracks(driver) == ["lossy"], "the lossy chip shows the lossy file: %s" % visible_tracks(driver))
    check(filter_button(driver, "lossy").get_attribute("aria-pressed") == "true", "and presses its filter")
    click_and_wait(driver, driver.find_element(By.ID, "show-all"))

    # Search on paths, case-insensitive, the hostile name included.
    for text, expected in [("TRANSCODE", ["transcode"]), ("<img", ["genuine"]), ("second &", ["lossy", "genuine", "genuine"]), ("caf\\xe9", ["genuine"]),
                           ("café", ["genuine"]), ("CAFÉ.WAV", ["genuine"]),
                           ("nothing like this", []), ("", None)]:
        type_and_wait(driver, text)
        got = visible_tracks(driver)
        if expected is None:
            check(len(got) == 6, "an empty search shows every track: %s" % got)
        else:
            check(sorted(got) == sorted(expected), "search %r: %s" % (text, got))

    # Sorting the tracks by assessment puts the transcode first, and the
    # second click reverses it.
    first_album = driver.find_element(By.CSS_SELECTOR, "tr.album-detail table.tracks")
    click_and_wait(driver, first_album.find_element(By.CSS_SELECTOR, 'button[data-sort="assessment"]'))
    check(visible_tracks(driver)[:3] == ["transcode", "undecided", "genuine"], "sorted by assessment: %s" % visible_tracks(driver))
    click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, 'table.tracks button[data-sort="assessment"]'))
    check(visible_tracks(driver)[:3] == ["genuine", "undecided", "transcode"], "reversed: %s" % visible_tracks(driver))
    check(driver.switch_to.active_element.get_attribute("data-sort") == "assessment",
          "the sort button keeps the focus after the rows are rebuilt")
    # Albums by name: "Album One" before "Second & <b>".
    click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, '#albums > thead button[data-sort="name"]'))
    check([r.text.split("\n")[0] for r in driver.find_elements(By.CSS_SELECTOR, "tr.album-row > th")][0].endswith("Album One"),
          "albums sorted by name")

    # Keyboard: Enter on a track's button opens it; its picture is made then and loads.
    toggle = driver.find_element(By.XPATH, "//tr[@data-assessment='transcode']//button")
    before = renders(driver)
    toggle.send_keys(Keys.ENTER)
    WebDriverWait(driver, 5).until(lambda d: renders(d) > before)
    check(driver.switch_to.active_element.get_attribute("aria-expanded") == "true", "Enter opened the track")
    image = driver.find_element(By.CSS_SELECTOR, "tr.track-detail img")
    WebDriverWait(driver, 5).until(lambda d: d.execute_script("return arguments[0].complete", image))
    check(driver.execute_script("return arguments[0].naturalWidth", image) > 0, "the track's picture loads")
    check(image.get_attribute("src").startswith("file://") and "/page/" in image.get_attribute("src"),
          "the picture is linked below the page's folder: %s" % image.get_attribute("src"))
    # The picture of a name that is not UTF-8 is found through its percent-encoded bytes.
    latin = driver.find_element(By.XPATH, "//tr[contains(@class, 'track-row')]//button[normalize-space(.)='caf\\xE9.wav']")
    click_and_wait(driver, latin)
    latin_image = driver.find_element(By.XPATH, "//tr[contains(@class, 'track-row')][.//button[normalize-space(.)='caf\\xE9.wav']]"
                                                "/following-sibling::tr[1]//img")
    check("caf%5Cx" not in latin_image.get_attribute("src") and "caf%E9.wav.png" in latin_image.get_attribute("src"),
          "the picture's URL holds the name's own byte: %s" % latin_image.get_attribute("src"))
    WebDriverWait(driver, 5).until(lambda d: d.execute_script("return arguments[0].complete", latin_image))
    check(driver.execute_script("return arguments[0].naturalWidth", latin_image) > 0,
          "the picture of a name that is not UTF-8 loads")
    click_and_wait(driver, driver.find_element(By.XPATH, "//button[normalize-space(.)='caf\\xE9.wav']"))
    # The album sheet, in a closed <details> until asked for.
    summary = driver.find_element(By.CSS_SELECTOR, "tr.album-detail details.sheet summary")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", summary)
    summary.click()
    sheet = driver.find_element(By.CSS_SELECTOR, "tr.album-detail details.sheet img")
    WebDriverWait(driver, 5).until(lambda d: d.execute_script("return arguments[0].complete", sheet))
    check(driver.execute_script("return arguments[0].naturalWidth", sheet) > 0, "the album sheet loads")
    check(sheet.get_attribute("src").endswith("/page/Album%20One/album.png"),
          "the sheet's URL: %s" % sheet.get_attribute("src"))
    summary.click()
    detail = driver.find_element(By.CSS_SELECTOR, "tr.track-detail").text
    for words in ["mp3, grid at 528", "maximum probable boundary", "phase nonlinearity"]:
        check(words in detail, "the open track shows %r" % words)
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(shots, "report-top.png"))
    driver.execute_script("document.querySelector('tr.track-detail').scrollIntoView()")
    driver.save_screenshot(os.path.join(shots, "report-track.png"))
    # The reader's dark setting gives the dark colours.
    background = "return getComputedStyle(document.body).backgroundColor"
    light = driver.execute_script(background)
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    dark = driver.execute_script(background)
    check(light != dark, "light and dark backgrounds differ: %s, %s" % (light, dark))
    driver.save_screenshot(os.path.join(shots, "report-dark.png"))
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    # The documentation's picture (docs/pictures/report.png): the first album open, its transcode shown.
    click_and_wait(driver, driver.find_elements(By.CSS_SELECTOR, "tr.album-row button.toggle")[1])
    driver.set_window_size(1100, 1240)
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(os.path.join(shots, "report-readme.png"))
    driver.set_window_size(1280, 900)
    check(errors_in_console(driver) == [], "still no console errors: %s" % errors_in_console(driver))

    # The same records through `report --from -` give the same rows.
    with open(os.path.join(work, "scan.jsonl"), "rb") as records:
        later = subprocess.run([scanner, "report", "--from", "-", os.path.join(page_dir, "later")],
                               stdin=records, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(later.returncode == 0, "report --from - status %d: %s" % (later.returncode, later.stderr))
    open_page(driver, os.path.join(page_dir, "later", "index.html"))
    click_and_wait(driver, driver.find_element(By.ID, "open-all"))
    check(len(visible_tracks(driver)) == 6, "the later page holds the six tracks")
    check(errors_in_console(driver) == [], "later page: no console errors")


def test_controls_in_records(driver, scanner, work):
    """Records from elsewhere (the scanner escapes these itself) holding raw
    control and bidirectional characters: the page shows them as the
    scanner's escapes, and isolates each name from the text around it."""
    album = "/music/x\u202egro.flac"
    track = {"type": "track", "assessment": "damaged", "reason": "\x1b]0;owned\x07\x1b[2Jread",
             "path": album + "/calf\u202egnp.flac", "album": album, "verdict": "cdda",
             "percent": 100, "complete": False, "notes": ["note \u2066x\u2069 \x9b31m"],
             "error": None, "traces": None, "content": None, "source": None, "picture": None}
    lines = [track, {"type": "album", "album": album, "assessments": dict(dict.fromkeys(ORDER, 0), damaged=1),
                     "verdict": "cdda", "percent": 100, "tracks": 1, "sheet": None}]
    page_dir = os.path.join(work, "controls")
    made = subprocess.run([scanner, "report", "--from", "-", page_dir],
                          input="".join(json.dumps(line) + "\n" for line in lines).encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(made.returncode == 0, "report --from - of records with controls: status %d" % made.returncode)
    open_page(driver, os.path.join(page_dir, "index.html"))
    click_and_wait(driver, driver.find_element(By.ID, "open-all"))
    click_and_wait(driver, driver.find_element(By.CSS_SELECTOR, "tr.track-row button.toggle"))
    names = [b.text for b in driver.find_elements(By.CSS_SELECTOR, "button.toggle span.name")]
    check(names == ["/music/x\\xE2\\x80\\xAEgro.flac", "calf\\xE2\\x80\\xAEgnp.flac"],
          "names show their bidirectional controls escaped: %s" % names)
    row = driver.find_element(By.CSS_SELECTOR, "tr.track-row").text
    check("\\x1B]0;owned\\x07\\x1B[2Jread" in row, "the reason shows its controls escaped: %r" % row)
    detail = driver.find_element(By.CSS_SELECTOR, "tr.track-detail").text
    check("note \\xE2\\x81\\xA6x\\xE2\\x81\\xA9 \\xC2\\x9B31m" in detail,
          "the notes show theirs escaped: %r" % detail)
    hidden = driver.execute_script(
        "return /[\\u0000-\\u0008\\u000b-\\u001f\\u007f-\\u009f\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069]/"
        ".test(document.body.innerText + document.title)")
    check(not hidden, "no control character reaches the page's text (tabs and newlines are the table's)")
    isolated = driver.execute_script(
        "return Array.from(document.querySelectorAll('span.name, dd, tr.track-row > td:nth-of-type(2)'))"
        ".map(e => e.dir)")
    check(len(isolated) > 3 and set(isolated) == {"auto"},
          "names and record texts are isolated (dir=auto): %s" % isolated)
    check(errors_in_console(driver) == [], "controls page: no console errors")


def test_large_page(driver, scanner, work, shots):
    tracks = 5000
    records = synthetic_records(tracks, 20)
    page_dir = os.path.join(work, "large")
    made = subprocess.run([scanner, "report", "--from", "-", page_dir], input=records.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(made.returncode == 0, "report --from - of %d tracks: status %d" % (tracks, made.returncode))
    started = time.monotonic()
    open_page(driver, os.path.join(page_dir, "index.html"))
    waited = time.monotonic() - started
    ready_ms = float(driver.find_element(By.ID, "report").get_attribute("data-ready-ms"))
    print("5000-track page: ready %.0f ms after navigation started (%.2f s as the test waited)" % (ready_ms, waited))
    check(ready_ms < 2000, "a %d-track page is ready within 2 s: %.0f ms" % (tracks, ready_ms))
    check(errors_in_console(driver) == [], "large page: no console errors")
    status = driver.find_element(By.CSS_SELECTOR, "p.status").text
    check(status.startswith("%d of %d tracks" % (tracks, tracks)), "status line: %s" % status)

    # Filtering a large scan rebuilds only the listed rows: time it.
    timings = []
    shown = ("genuine", "lossy", "undecided")
    for assessment in shown:
        click_and_wait(driver, filter_button(driver, assessment))
        timings.append(float(driver.find_element(By.ID, "report").get_attribute("data-render-ms")))
    type_and_wait(driver, "artist 7/")
    timings.append(float(driver.find_element(By.ID, "report").get_attribute("data-render-ms")))
    print("5000-track page: filter and search renders %s ms" % ", ".join("%.0f" % t for t in timings))
    check(max(timings) < 500, "filters re-render within 0.5 s: %s" % timings)
    # Albums 70 to 79 are artist 7's: tracks 1400 to 1599, every third one not genuine.
    expected = sum(1 for n in range(1400, 1600) if (ORDER[n % 7] if n % 3 == 0 else "genuine") in shown)
    status = driver.find_element(By.CSS_SELECTOR, "p.status").text
    check(status.startswith("%d of %d tracks in 10 of 250 albums" % (expected, tracks)), "filtered status: %s" % status)
    click_and_wait(driver, driver.find_element(By.ID, "open-all"))
    check(len(visible_tracks(driver)) == expected, "the shown albums open with their matching tracks only")
    check(driver.find_elements(By.CSS_SELECTOR, "img") == [], "no picture made for a closed track")
    driver.save_screenshot(os.path.join(shots, "report-large.png"))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    scanner, shots = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for program in [CHROMIUM, CHROMEDRIVER]:
        if not os.access(program, os.X_OK):
            print("skipped: %s is not installed" % program)
            return SKIP
    os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="tonarium-report-") as work:
        started = time.monotonic()
        driver = start_browser(os.path.join(work, "profile"))
        timed("browser started", started)
        try:
            started = time.monotonic()
            test_scanned_collection(driver, scanner, work, shots)
            timed("scanned collection", started)
            started = time.monotonic()
            test_large_page(driver, scanner, work, shots)
            timed("large page", started)
            started = time.monotonic()
            test_controls_in_records(driver, scanner, work)
            timed("controls in records", started)
        finally:
            driver.quit()
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all checks passed; screenshots in", shots)
    return 0


if __name__ == "__main__":
    sys.exit(main())
