#!/usr/bin/python3
"""Drives the crash pages in headless Chromium as a signed-in operator and checks what an
operator sees: the top crashes, a group's stack and reports, a report's account and
description. Prints what is wrong and exits 1; saves a screenshot of each page.

usage: crash_pages_check.py URL USER PASSWORD SCREENSHOT_FOLDER SIGNATURE ACCOUNT DESCRIPTION
"""
import base64
import os
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

url, user, password, shots, signature, account, description = sys.argv[1:8]
problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


def cells(driver, table):
    return [[cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
            for row in driver.find_elements(By.CSS_SELECTOR, f"table.{table} tr")][1:]


with tempfile.TemporaryDirectory(prefix="kelo-chromium-") as profile:
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1100,800", f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    service = Service("/usr/bin/chromedriver", log_path=os.path.join(shots, "chromedriver.log"),
                      service_args=["--verbose"])
    driver = webdriver.Chrome(service=service, options=options)
    try:
        driver.set_page_load_timeout(30)
        token = base64.b64encode(f"{user}:{password}".encode()).decode()
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setExtraHTTPHeaders",
                               {"headers": {"Authorization": f"Basic {token}"}})

        driver.get(url + "/crashes/index.php?days=7")
        driver.save_screenshot(os.path.join(shots, "top-crashes.png"))
        expect(driver.title == "Top crashes", f"the title is {driver.title!r}")
        groups = cells(driver, "groups")
        expect([signature, "2"] == groups[0][:2] if groups else False,
               f"the first group is not {signature!r} with 2 reports: {groups}")
        expect(len(groups) == 2, f"not two groups: {groups}")
        expect(driver.find_elements(By.TAG_NAME, "script") == [],
               "a report's text became a script element")
        states = cells(driver, "states")
        expect(["unreadable", "1"] in states, f"the unreadable report is not counted: {states}")

        driver.find_element(By.LINK_TEXT, signature).click()
        driver.save_screenshot(os.path.join(shots, "crash-group.png"))
        frames = cells(driver, "frames")
        expect([row[1] for row in frames] == [signature, "main"], f"the group's stack is {frames}")
        reports = driver.find_elements(By.CSS_SELECTOR, "table.reports a")
        expect(len(reports) == 2, f"the group lists {len(reports)} reports")

        reports[0].click()
        driver.save_screenshot(os.path.join(shots, "crash-report.png"))
        facts = {row[0]: row[1] for row in cells(driver, "facts")}
        expect(facts.get("Account") == account, f"the account reads {facts.get('Account')!r}")
        shown = driver.find_element(By.CSS_SELECTOR, "pre.description").text
        expect(shown == description, f"the description reads {shown!r}")
        expect(driver.find_elements(By.TAG_NAME, "script") == [],
               "a report's text became a script element")
        expect(driver.find_elements(By.PARTIAL_LINK_TEXT, "1.dat") != [], "no dump link")
    finally:
        driver.quit()

for problem in problems:
    print(problem)
sys.exit(1 if problems else 0)
