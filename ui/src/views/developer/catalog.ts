// The Developer view's groups and the explanation shown for each developer category.

export interface DeveloperGroup {
  key: string;
  icon: string;
  title: string;
  description: string;
  categoryIds: readonly string[];
}

export const DEVELOPER_GROUPS: readonly DeveloperGroup[] = [
  {
    key: "packages",
    icon: "package",
    title: "JavaScript and web tooling",
    description: "Package stores and runtime caches recreated by their tools.",
    categoryIds: ["pkg_npm", "pkg_pnpm", "pkg_yarn", "pkg_bun", "deno_cache"],
  },
  {
    key: "python",
    icon: "python",
    title: "Python tooling",
    description: "Downloaded wheels, packages, and environment caches.",
    categoryIds: ["pkg_pip", "pkg_uv"],
  },
  {
    key: "apple",
    icon: "apple",
    title: "Apple development",
    description: "Build caches and simulator data recreated by Xcode and CocoaPods.",
    categoryIds: ["xcode_derived", "pkg_cocoapods", "ios_sim_unused"],
  },
  {
    key: "android",
    icon: "android",
    title: "Android and JVM",
    description: "Gradle, Maven, SBT, Android devices, and SDK images.",
    categoryIds: ["gradle", "maven_cache", "ivy_cache", "android_extra_avds", "android_extra_images"],
  },
  {
    key: "systems",
    icon: "cargo",
    title: "Go and Rust",
    description: "Build outputs, downloaded modules, crates, and Git dependencies.",
    categoryIds: ["go_cache", "cargo_cache"],
  },
  {
    key: "other",
    icon: "package",
    title: "Other package caches",
    description: "PHP, .NET, Swift, and Homebrew downloads that can be restored.",
    categoryIds: ["composer_cache", "nuget_cache", "swiftpm_cache", "pkg_brew"],
  },
  {
    key: "containers",
    icon: "docker",
    title: "Containers",
    description: "Unused local container data reported by Docker.",
    categoryIds: ["docker_unused"],
  },
];

export const DEVELOPER_CATEGORY_IDS: ReadonlySet<string> = new Set(
  DEVELOPER_GROUPS.flatMap((group) => group.categoryIds),
);

export interface DeveloperExplanation {
  /** Where the tool keeps it by default: shown only while the scan has not said where it found it. */
  path: string;
  what: string;
  rebuilt: string;
}

/** The path is a text for the user; the page never reads it. A row found by the scan shows where. */
export const DEVELOPER_EXPLANATIONS: Readonly<Record<string, DeveloperExplanation>> = {
  pkg_npm: {
    path: "~/.npm",
    what: "Downloaded package tarballs and registry metadata used by npm.",
    rebuilt: "npm downloads the packages again the next time a project installs dependencies.",
  },
  pkg_pnpm: {
    path: "~/.pnpm-store",
    what: "The shared content-addressed package store used by pnpm projects.",
    rebuilt: "pnpm restores missing packages from the registry when dependencies are installed again.",
  },
  pkg_yarn: {
    path: "~/Library/Caches/Yarn",
    what: "Downloaded packages retained by the Yarn package manager.",
    rebuilt: "Yarn downloads missing packages again during the next install.",
  },
  pkg_bun: {
    path: "~/.bun/install/cache",
    what: "Downloaded packages retained by Bun's global install cache.",
    rebuilt: "Bun downloads missing packages again during the next install.",
  },
  deno_cache: {
    path: "$DENO_DIR",
    what: "Remote modules and compiled artifacts cached by Deno.",
    rebuilt: "Deno fetches and compiles required modules again.",
  },
  pkg_pip: {
    path: "~/Library/Caches/pip",
    what: "Downloaded Python wheels, source archives, and package index responses.",
    rebuilt: "pip downloads the required packages again during the next install.",
  },
  pkg_uv: {
    path: "~/.cache/uv",
    what: "Python packages and archives cached by the uv package manager.",
    rebuilt: "uv fetches missing packages again when an environment is created or synchronized.",
  },
  xcode_derived: {
    path: "~/Library/Developer/Xcode/DerivedData",
    what: "Xcode build products, indexes, logs, and intermediate project data.",
    rebuilt: "Xcode rebuilds project products and indexes when the project is opened or compiled.",
  },
  pkg_cocoapods: {
    path: "~/Library/Caches/CocoaPods",
    what: "Downloaded pod specifications and source archives used by CocoaPods.",
    rebuilt: "CocoaPods downloads missing dependencies again during pod install or update.",
  },
  ios_sim_unused: {
    path: "~/Library/Developer/CoreSimulator",
    what: "Simulator runtimes and device data that are no longer actively used.",
    rebuilt: "Required simulator runtimes can be installed again from Xcode.",
  },
  gradle: {
    path: "~/.gradle/caches",
    what: "Gradle dependency artifacts, transformed files, and build metadata.",
    rebuilt: "Gradle downloads dependencies and recreates build caches during the next build.",
  },
  maven_cache: {
    path: "~/.m2/repository",
    what: "Artifacts downloaded into Maven's local dependency repository.",
    rebuilt: "Maven downloads required project dependencies again.",
  },
  ivy_cache: {
    path: "~/.ivy2/cache",
    what: "Ivy dependencies plus SBT boot and compiler caches.",
    rebuilt: "Ivy and SBT restore dependencies and compiler data during the next build.",
  },
  android_extra_avds: {
    path: "~/.android/avd",
    what: "Older Android Virtual Devices beyond the number kept in Settings.",
    rebuilt: "Virtual devices can be created again from Android Studio's Device Manager.",
  },
  android_extra_images: {
    path: "~/Library/Android/sdk/system-images",
    what: "Android system images that are not used by the retained virtual devices.",
    rebuilt: "Android Studio can download required system images again from SDK Manager.",
  },
  go_cache: {
    path: "$GOCACHE + $GOMODCACHE",
    what: "Compiled Go packages and downloaded module versions.",
    rebuilt: "Go rebuilds packages and downloads required modules again.",
  },
  cargo_cache: {
    path: "$CARGO_HOME",
    what: "Downloaded crate archives and cached Git dependencies used by Cargo.",
    rebuilt: "Cargo downloads missing crates and Git dependencies during the next build.",
  },
  composer_cache: {
    path: "$COMPOSER_CACHE_DIR",
    what: "Downloaded PHP package archives and repository metadata.",
    rebuilt: "Composer downloads required packages again.",
  },
  nuget_cache: {
    path: "$NUGET_PACKAGES",
    what: "Restored .NET packages kept in NuGet's global package cache.",
    rebuilt: "NuGet restores missing packages during the next build.",
  },
  swiftpm_cache: {
    path: "~/Library/Caches/org.swift.swiftpm",
    what: "Swift Package Manager repository and dependency caches.",
    rebuilt: "Swift Package Manager resolves and downloads dependencies again.",
  },
  pkg_brew: {
    path: "~/Library/Caches/Homebrew",
    what: "Downloaded bottles and source archives retained by Homebrew.",
    rebuilt: "Homebrew downloads a fresh bottle or source archive when a formula needs it again.",
  },
  docker_unused: {
    path: "Docker Engine",
    what: "Unused Docker images and build data reported by the local Docker engine.",
    rebuilt: "Images and build layers are pulled or built again when a project needs them.",
  },
};

function parentOf(path: string): string {
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : "/";
}

function commonFolder(paths: readonly string[]): string {
  let common = parentOf(paths[0] as string);
  for (const path of paths) {
    while (common !== "/" && !path.startsWith(`${common}/`)) common = parentOf(common);
  }
  return common;
}

/**
 * Where the scan found a category, from its items (the first page of them when `total` is larger):
 * one item's path; two items' paths joined; else the folder that holds them all. None when no item
 * has a path (tool actions), so the default text stays.
 */
export function foundLocation(items: readonly { path: string | null }[], total = items.length): string | null {
  const paths = items.map((item) => item.path).filter((path): path is string => path !== null && path !== "");
  if (paths.length === 0) return null;
  if (total <= 2 && paths.length === total) return [...new Set(paths)].join(" + ");
  const common = commonFolder(paths);
  return common === "/" ? paths.join(" + ") : common;
}
